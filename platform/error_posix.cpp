#include "platform/error.h"

#include <cerrno>
#include <cstring>

namespace platform {

int last_error() {
    return errno;
}

void set_last_error(int code) {
    errno = code;
}

std::string error_description(int code) {
    char buffer[256] = {};
    // The GNU strerror_r may return a static text instead of filling the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return text ? text : "";
#else
    if (strerror_r(code, buffer, sizeof buffer) != 0)
        return "";
    return buffer;
#endif
}

} // namespace platform
