/*
 * Prints whether the string table loaded before main, and one key's text.
 */
#include "core/var_container.h"

#include <cstdio>

int main(int argc, char** argv) {
    const char* text = argc > 1 ? string_table->find(argv[1]) : nullptr;
    std::printf("%d %s", string_table_loaded ? 1 : 0, text ? text : "(none)");
    return 0;
}
