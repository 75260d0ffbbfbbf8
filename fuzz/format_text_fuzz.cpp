// The formatter on any format text (string-table texts are data), with every kind of argument.
#include "core/format.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view format(reinterpret_cast<const char*>(data), size);
    format_text(format, "text", 42, -7, 4294966272u, 3.5, std::string("\xC3\xA9"));
    format_text(format);
    return 0;
}
