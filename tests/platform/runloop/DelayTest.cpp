/*
 * Tests delay, which runs a callback on the main thread once at least the given number of seconds
 * has passed, whichever thread scheduled it. Callbacks run in due-time order; zero, negative and
 * NaN intervals run soon but never inside the delay call; infinite and huge intervals are accepted
 * and do not fire. RunLoopTest provides the main loop, and runUntil and runFor run it while the
 * test waits.
 */
#include "platform/runloop/Delay.h"

#include "platform/runloop/MainQueue.h"
#include "tests/platform/runloop/RunLoopTestSupport.h"

#include <QElapsedTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kesh {
namespace {

using test::runFor;
using test::RunLoopTest;
using test::runUntil;

using DelayTest = RunLoopTest;

TEST_F(DelayTest, RunsOnTheMainThreadByDueTimeNeverEarly) {
    std::mutex mutex;
    std::vector<std::string> order;
    std::vector<qint64> elapsed;
    bool allOnMain = true;
    QElapsedTimer clock;
    clock.start();
    // Each callback records under the mutex its label, whether it ran on the main thread, and the
    // milliseconds since the clock started.
    auto note = [&](std::string label) {
        return [&, label] {
            std::lock_guard lock(mutex);
            allOnMain = allOnMain && MainQueue::isMainThread();
            order.push_back(label);
            elapsed.push_back(clock.elapsed());
        };
    };
    ASSERT_TRUE(delay(0.2, note("0.2 main")));
    std::thread other([&] {
        ASSERT_TRUE(delay(0.05, note("0.05 other")));
        ASSERT_TRUE(delay(0.1, note("0.1 other")));
    });
    other.join();
    ASSERT_TRUE(delay(0.1, note("0.1 main, after")));

    ASSERT_TRUE(runUntil([&] {
        std::lock_guard lock(mutex);
        return order.size() == 4;
    }));
    EXPECT_TRUE(allOnMain);
    // Order follows due time, not the scheduling thread; the other thread's 0.1 was scheduled
    // before the main thread's later 0.1, so it is due first.
    EXPECT_EQ(order,
              (std::vector<std::string>{"0.05 other", "0.1 other", "0.1 main, after", "0.2 main"}));
    // Never early: each callback's elapsed milliseconds are at least its delay (0.05 s is 50 ms).
    EXPECT_GE(elapsed[0], 50);
    EXPECT_GE(elapsed[1], 100);
    EXPECT_GE(elapsed[3], 200);
    EXPECT_LT(elapsed[3], 5000);
}

TEST_F(DelayTest, OddIntervalsRunSoonWithoutUndefinedConversions) {
    const double intervals[] = {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::infinity()};
    int ran = 0;
    for (const double seconds : intervals) {
        ASSERT_TRUE(delay(seconds, [&] { ++ran; }));
    }
    // Not even a zero interval runs inside delay itself.
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(runUntil([&] { return ran == 4; }, 2000));
}

TEST_F(DelayTest, HugeIntervalsAreAcceptedAndDoNotFireNow) {
    bool ran = false;
    // Infinity and 1e12 seconds are both accepted, and neither fires within 50 ms.
    ASSERT_TRUE(delay(std::numeric_limits<double>::infinity(), [&] { ran = true; }));
    ASSERT_TRUE(delay(1e12, [&] { ran = true; }));
    runFor(50);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace kesh
