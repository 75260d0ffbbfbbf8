/*
 * Exercises NotifyQueue, which carries notifications from worker threads to a front end that
 * drains them with pump. The post calls enqueue and return at once, while send blocks its caller
 * until a pump on another thread has handled that notification. close releases any blocked sender
 * and turns later posts and sends into no-ops. pump returns how many notifications it handed to
 * its callback.
 */
#include "core/notify.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

TEST(NotifyQueue, Pump_DeliversInPostedOrderWithTextCopies) {
    NotifyQueue q;
    std::string text = "first";
    q.post_status(text);
    // Changing the source after posting shows the queue stored its own copy of the text.
    text = "changed";
    q.post_number(WM_PROGRESS_POS, -5);
    std::vector<Notification> seen;
    EXPECT_EQ(q.pump([&](const Notification& n) { seen.push_back(n); }), 2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].id, WM_STATUS_TEXT);
    EXPECT_EQ(seen[0].text, "first");
    // The number travels in wparam as an unsigned word; casting back to int32_t recovers -5.
    EXPECT_EQ(static_cast<int32_t>(seen[1].wparam), -5);
    // The first pump drained both entries, so a second one calls nothing and returns 0.
    EXPECT_EQ(q.pump([](const Notification&) {}), 0);
}

TEST(NotifyQueue, Send_ReturnsOnlyAfterTheNotificationWasHandled) {
    NotifyQueue q;
    std::atomic<bool> handled{false};
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        q.post_info("before");
        q.send({WM_GAME_VERSION, 0, 0, "1.0.0"});
        EXPECT_TRUE(handled.load());
        returned = true;
    });
    int count = 0;
    // The main thread plays the front end, pumping until the sender says it returned; the info
    // post and the sent version are both counted, giving 2.
    while (!returned) {
        count += q.pump(
            [&](const Notification& n) {
                if (n.id == WM_GAME_VERSION) {
                    // While the handler runs, the sender must still be blocked inside send.
                    EXPECT_FALSE(returned.load());
                    handled = true;
                }
            },
            20);
    }
    sender.join();
    EXPECT_EQ(count, 2);
}

TEST(NotifyQueue, Close_ReleasesWaitingSenderAndDropsLaterNotifications) {
    NotifyQueue q;
    std::thread sender([&] { q.send({WM_LAUNCHER_VERSION, 0, 0, "1.0.0.1"}); });
    // The front end stops without handling anything: the sender must not wait for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    q.close();
    sender.join();
    EXPECT_TRUE(q.closed());
    q.post_status("late");
    q.send({WM_GAME_VERSION, 0, 0, "x"}); // returns at once
    // Both the late post and the late send were dropped, so nothing reaches pump.
    EXPECT_EQ(q.pump([](const Notification&) {}), 0);
}
