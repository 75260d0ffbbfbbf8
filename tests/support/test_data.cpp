/*
 * Makes repeatable pseudo-random test bytes and runs shell commands, capturing their output.
 */
#include "tests/support/test_data.h"

#include <cstdio>
#include <random>
#include <sys/wait.h>

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    // Each byte is the low 8 bits of one 32-bit draw, so a given seed always yields the same
    // bytes.
    for (char& c : out)
        c = static_cast<char>(gen());
    return out;
}

int RunCommand(const std::string& command, std::string* out) {
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buffer[65536];
    size_t n;
    // The output is drained even when out is null, so the command cannot block on a full pipe.
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        if (out)
            out->append(buffer, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
