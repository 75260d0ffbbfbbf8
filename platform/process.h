#pragma once
#include <string>
#include <vector>

namespace platform {

// Ends the process at once with `code`: no destructors, no atexit handlers, no flushing.
[[noreturn]] void exit_now(int code);

} // namespace platform
