#pragma once
// The calling thread's last system error: errno on POSIX, GetLastError() on Windows.
#include <string>

namespace platform {

int last_error();
void set_last_error(int code);
// The system's own description of an error code ("" when it has none). Never ends with a
// line break on POSIX; Windows descriptions keep the line break the system gives them.
std::string error_description(int code);

} // namespace platform
