#include "platform/runloop/WallClockTimer.h"

#include "common/Date.h"
#include "platform/runloop/MainQueue.h"
#include "platform/runloop/WallClockTime.h"
#include "tests/platform/runloop/RunLoopTestSupport.h"

#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>

namespace kesh {
namespace {

using test::runFor;
using test::RunLoopTest;
using test::runUntil;

using WallClockTime::systemNow;

class WallClockTimerTest : public RunLoopTest {
protected:
    void TearDown() override {
        Date::setTimeSource({});
        RunLoopTest::TearDown();
    }
};

TEST_F(WallClockTimerTest, FiresOnceOnTheMainThreadAtOrJustAfterItsDate) {
    const double fireDate = Date::timeIntervalSince1970() + 0.15;
    int fired = 0;
    double firedAt = 0;
    bool onMain = false;
    WallClockTimer timer(fireDate, [&] {
        ++fired;
        firedAt = Date::timeIntervalSince1970();
        onMain = MainQueue::isMainThread();
    });
    ASSERT_TRUE(timer.isValid());
    EXPECT_EQ(timer.fireDate(), fireDate);

    ASSERT_TRUE(runUntil([&] { return fired > 0; }));
    runFor(50);
    EXPECT_EQ(fired, 1);
    EXPECT_GE(firedAt, fireDate);
    EXPECT_LT(firedAt, fireDate + 3.0);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(timer.isValid());
}

// 0 is worth its own case: an all-zero timerfd expiry disarms instead of firing.
TEST_F(WallClockTimerTest, PastDatesFireAtOnce) {
    for (const double fireDate : {Date::timeIntervalSince1970() - 10.0, 0.0, -5.0}) {
        SCOPED_TRACE(fireDate);
        bool fired = false;
        WallClockTimer timer(fireDate, [&] { fired = true; });
        EXPECT_FALSE(fired) << "never inline";
        EXPECT_TRUE(runUntil([&] { return fired; }, 2000));
    }
}

TEST_F(WallClockTimerTest, InvalidatedOrDestroyedTimersNeverFire) {
    bool fired = false;
    const double fireDate = Date::timeIntervalSince1970() + 0.05;
    WallClockTimer invalidated(fireDate, [&] { fired = true; });
    auto destroyed = std::make_unique<WallClockTimer>(fireDate, [&] { fired = true; });
    invalidated.invalidate();
    destroyed.reset();
    EXPECT_FALSE(invalidated.isValid());
    runFor(200);
    EXPECT_FALSE(fired);
}

TEST_F(WallClockTimerTest, ActionMayReplaceItsOwnTimer) {
    // The clock's pattern: each firing arms the next timer in place of the one that fired.
    std::unique_ptr<WallClockTimer> current;
    int firings = 0;
    std::function<void()> fire = [&] {
        if (++firings < 3) {
            current = std::make_unique<WallClockTimer>(Date::timeIntervalSince1970() + 0.02, fire);
        } else {
            current.reset();
        }
    };
    current = std::make_unique<WallClockTimer>(Date::timeIntervalSince1970() + 0.02, fire);
    EXPECT_TRUE(runUntil([&] { return firings == 3; }));
    EXPECT_EQ(current, nullptr);
}

// Dates are read on the given source: with "now" moved far from the kernel clock, the timer still
// fires once the source reaches its date, neither at once nor a thousand seconds late.
TEST_F(WallClockTimerTest, FollowsTheReplaceableTimeSource) {
    for (const double offset : {1000.0, -1000.0}) {
        SCOPED_TRACE(offset);
        Date::setTimeSource([offset] { return systemNow() + offset; });
        const double fireDate = Date::timeIntervalSince1970() + 0.1;
        std::optional<double> firedAt;
        WallClockTimer timer(
            fireDate, [&] { firedAt = Date::timeIntervalSince1970(); },
            &Date::timeIntervalSince1970);

        ASSERT_TRUE(runUntil([&] { return firedAt.has_value(); }));
        EXPECT_GE(*firedAt, fireDate);
        EXPECT_LT(*firedAt, fireDate + 3.0);
    }
}

TEST_F(WallClockTimerTest, NonFiniteDatesMakeAnInvalidTimer) {
    for (const double fireDate :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const WallClockTimer timer(fireDate, [] {});
        EXPECT_FALSE(timer.isValid());
    }
}

TEST_F(WallClockTimerTest, FarFutureDatesArmWithoutOverflow) {
    bool fired = false;
    const WallClockTimer timer(1e300, [&] { fired = true; });
    EXPECT_TRUE(timer.isValid());
    runFor(20);
    EXPECT_FALSE(fired);
}

} // namespace
} // namespace kesh
