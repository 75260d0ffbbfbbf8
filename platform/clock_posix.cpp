/*
 * Monotonic millisecond clock over CLOCK_MONOTONIC; tick_ms keeps the low 32 bits, wrapping about
 * every 49.7 days. sleep_ms resumes after signals for only the time left.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

uint64_t tick_ms64() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t tick_ms() {
    return static_cast<uint32_t>(tick_ms64());
}

void sleep_ms(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

} // namespace platform
