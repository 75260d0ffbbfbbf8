#pragma once
#include <cstdint>

namespace platform {

// Milliseconds from an arbitrary start, monotonic; wraps like timeGetTime.
uint32_t tick_ms();
uint64_t tick_ms64();
void sleep_ms(uint32_t ms);

} // namespace platform
