#pragma once
#include <string>
#include <vector>

namespace platform {

// Ends the process at once with `code`: no destructors, no atexit handlers, no flushing.
[[noreturn]] void exit_now(int code);

// Full path of the running executable ("" when unknown).
std::string executable_path();

// Starts `program` with `arguments` (what follows the program name, passed as an argument
// vector: no quoting, spaces survive) in `working_dir` ("" = the current one), with the current
// environment. Handles without close-on-exec (see open_own_process_handle) are inherited.
// Returns the process id, or -1.
long start_process(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& working_dir = "");

// A handle to the running process that a child inherits and can wait on (a pidfd on Linux,
// an inheritable SYNCHRONIZE handle on Windows); -1 when the system has none.
long open_own_process_handle();
void close_process_handle(long handle);
// True when `handle` is an open process handle of this process (inherited or opened).
bool is_process_handle(long handle);
// Waits until the process behind `handle` has ended; returns at once for an invalid handle.
void wait_process_handle(long handle);

// An environment variable ("" when unset).
std::string get_environment(const char* name);

} // namespace platform
