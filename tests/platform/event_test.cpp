/*
 * Checks platform::Event as an auto-reset event: each set() releases one wait, reset() clears a
 * pending set, and wait(ms) gives false after about its limit, or true once another thread sets
 * it.
 */
#include "platform/clock.h"
#include "platform/event.h"

#include <gtest/gtest.h>
#include <thread>

TEST(Event, Set_WakesOneWaitAndResetsItself) {
    platform::Event e;
    EXPECT_FALSE(e.wait(0));
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0)) << "auto-reset";
    e.set();
    e.reset();
    EXPECT_FALSE(e.wait(0));
}

TEST(Event, Wait_ReturnsWhenSetFromAnotherThread) {
    platform::Event e;
    std::thread t([&] {
        platform::sleep_ms(20);
        e.set();
    });
    EXPECT_TRUE(e.wait(10000));
    t.join();
}

TEST(Event, Wait_TimesOutAfterRoughlyTheLimit) {
    platform::Event e;
    const uint64_t start = platform::tick_ms64();
    EXPECT_FALSE(e.wait(50));
    EXPECT_GE(platform::tick_ms64() - start, 45u);
}
