// split_string on any text and delimiter; checks the rules that hold for every input.
#include "core/text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const char delimiter = static_cast<char>(data[0]);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The preloaded entry adds five bytes to the total if split_string appends without clearing,
    // which the length check below catches for short texts.
    std::vector<std::string> tokens{"stale"};
    split_string(tokens, text, delimiter);
    size_t total = 0;
    for (const std::string& t : tokens) {
        // Every token must be non-empty, quote-free and not start with the delimiter, and all
        // tokens together can't be longer than the text.
        if (t.empty() || t.find('"') != std::string::npos || t.front() == delimiter)
            std::abort();
        total += t.size();
    }
    if (total > text.size())
        std::abort();
    return 0;
}
