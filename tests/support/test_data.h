#pragma once
// Small helpers for test data and for running the built programs.
#include <cstddef>
#include <string>

// `size` pseudo-random bytes, the same for the same seed.
std::string RandomBytes(size_t size, unsigned seed);

// Runs `command` through the shell; its standard output goes to `out` (when given). Returns
// the exit code, or -1 when it did not exit normally.
int RunCommand(const std::string& command, std::string* out = nullptr);
