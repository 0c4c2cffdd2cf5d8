#include "platform/runloop/MainQueue.h"

#include "platform/runloop/Delay.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/WallClockTimer.h"
#include "tests/platform/runloop/RunLoopTestSupport.h"

#include <QCoreApplication>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace kesh {
namespace {

using test::RunLoopTest;
using test::runUntil;

using MainQueueTest = RunLoopTest;

TEST_F(MainQueueTest, ClosuresFromAnotherThreadRunOnTheMainThreadInOrder) {
    constexpr int count = 200;
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<bool> allOnMain = true;
    std::thread sender([&] {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(MainQueue::async([&, i] {
                allOnMain = allOnMain && MainQueue::isMainThread();
                std::lock_guard lock(mutex);
                order.push_back(i);
            }));
        }
    });
    sender.join();

    ASSERT_TRUE(runUntil([&] {
        std::lock_guard lock(mutex);
        return order.size() == count;
    }));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST_F(MainQueueTest, NeverRunsInlineOnTheMainThread) {
    bool ran = false;
    ASSERT_TRUE(MainQueue::async([&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(runUntil([&] { return ran; }));
}

TEST_F(MainQueueTest, PendingClosuresAreDroppedWithTheApplication) {
    auto counter = std::make_shared<int>(0);
    ASSERT_TRUE(MainQueue::async([counter] { ++*counter; }));
    TearDown();
    EXPECT_EQ(*counter, 0);
    EXPECT_EQ(counter.use_count(), 1) << "the dropped closure is freed";
    SetUp();
}

// Command-line use has no main loop: everything aimed at it is refused, visibly.
TEST(RunLoopWithoutApplication, RefusesInsteadOfRunningElsewhere) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    bool ran = false;
    EXPECT_FALSE(MainQueue::async([&] { ran = true; }));
    EXPECT_FALSE(delay(0, [&] { ran = true; }));
    EXPECT_FALSE(MainQueue::isMainThread());
    const WallClockTimer timer(0, [&] { ran = true; });
    EXPECT_FALSE(timer.isValid());

    // Posting-thread observers need no loop; main-queue ones are dropped.
    NotificationCenter center;
    int postingCalls = 0;
    auto posting = center.addObserver("N", nullptr, ObserverQueue::Posting,
                                      [&](const Notification&) { ++postingCalls; });
    auto main = center.addObserver("N", nullptr, ObserverQueue::Main,
                                   [&](const Notification&) { ran = true; });
    center.post("N");
    EXPECT_EQ(postingCalls, 1);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace kesh
