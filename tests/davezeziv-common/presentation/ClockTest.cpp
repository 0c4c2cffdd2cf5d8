/*
 * Tests Clock, which arms a WallClockTimer for the first multiple of its period strictly after now
 * and calls its callback on each tick. A late loop skips missed boundaries instead of bursting,
 * and the clock re-arms without ticking when SystemClockMonitor's notification is posted. Time is
 * faked through Date::setTimeSource, and test::runFor / runUntil spin the Qt loop so timers can
 * fire.
 */
#include "davezeziv-common/presentation/Clock.h"

#include "common/Date.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/SystemClockMonitor.h"
#include "platform/runloop/WallClockTime.h"
#include "platform/runloop/WallClockTimer.h"
#include "tests/support/MainLoopWaiting.h"

#include <QCoreApplication>
#include <QThread>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace kesh {
namespace {

using test::runFor;
using test::runUntil;

using WallClockTime::systemNow;

class ClockTest : public ::testing::Test {
protected:
    // The statics make one QCoreApplication for the whole process, shared by every test in this
    // fixture.
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_clock";
        static char* argv[] = {name, nullptr};
        // Never destroyed: tearing Qt down among the exit handlers crashes.
        static QCoreApplication* application = new QCoreApplication(argc, argv);
        (void)application;
    }
    // Restores the real time source so a fake clock never leaks into the next test.
    void TearDown() override { Date::setTimeSource({}); }

    // Moves "now" so that the next boundary of `period` lies `ahead` seconds away.
    static void placeBoundaryAhead(double period, double ahead) {
        // Example: period 30, real 1000.2 gives boundary 1020; ahead 0.15 gives offset 19.65, so
        // the faked now is 1019.85 and keeps advancing with real time.
        const double real = systemNow();
        const double boundary = std::floor(real / period + 1.0) * period;
        const double offset = boundary - ahead - real;
        Date::setTimeSource([offset] { return systemNow() + offset; });
    }
};

TEST_F(ClockTest, ArmsForTheFirstBoundaryStrictlyAfterNow) {
    struct Case {
        double now;
        double period;
        double next;
    };
    // 60.0 lies exactly on a boundary yet arms for 90, since the boundary must be strictly after
    // now; 59.999 arms for 60.
    for (const Case& c : {Case{1000.2, 30, 1020.0}, Case{60.0, 30, 90.0}, Case{59.999, 30, 60.0},
                          Case{1e9 + 0.5, 1, 1e9 + 1}}) {
        Date::setTimeSource([now = c.now] { return now; });
        Clock clock(c.period);
        // scheduleNextFire returns the time it read as now.
        EXPECT_DOUBLE_EQ(clock.scheduleNextFire(), c.now);
        ASSERT_NE(clock.refreshTimer(), nullptr);
        EXPECT_DOUBLE_EQ(clock.refreshTimer()->fireDate(), c.next) << c.now;
    }
}

TEST_F(ClockTest, TicksJustAfterEachBoundaryWithoutATickAtStart) {
    placeBoundaryAhead(30, 0.15);
    std::vector<double> ticks;
    Clock clock(30, [&](double t) { ticks.push_back(t); });
    clock.start();
    // Read after start from the same faked clock, so it is the boundary the clock armed for.
    const double boundary = std::floor(Date::timeIntervalSince1970() / 30 + 1.0) * 30;
    EXPECT_TRUE(ticks.empty());

    ASSERT_TRUE(runUntil([&] { return !ticks.empty(); }, 10000));
    EXPECT_GE(ticks[0], boundary);
    // Allows up to two seconds of loop latency past the boundary.
    EXPECT_LT(ticks[0], boundary + 2.0);
    EXPECT_DOUBLE_EQ(clock.refreshTimer()->fireDate(), boundary + 30);
    clock.stop();
}

TEST_F(ClockTest, ABusyLoopSkipsMissedBoundariesInsteadOfBursting) {
    placeBoundaryAhead(0.2, 0.05);
    std::vector<double> ticks;
    Clock clock(0.2, [&](double t) { ticks.push_back(t); });
    clock.start();
    // The blocked loop lets about three 0.2 s boundaries pass, yet at most two ticks may arrive
    // afterwards.
    QThread::msleep(700); // several boundaries pass while the loop is blocked
    runFor(100);
    ASSERT_GE(ticks.size(), 1u);
    EXPECT_LE(ticks.size(), 2u);
    // The next firing is after the time the late tick saw, not a missed boundary.
    EXPECT_GT(clock.refreshTimer()->fireDate(), ticks.front());
    clock.stop();
}

TEST_F(ClockTest, StartAndStopAreIdempotent) {
    Date::setTimeSource([] { return 1000.2; });
    int ticks = 0;
    Clock clock(30, [&](double) { ++ticks; });
    clock.stop(); // stopped: nothing happens
    EXPECT_EQ(clock.refreshTimer(), nullptr);

    clock.start();
    const WallClockTimer* armed = clock.refreshTimer();
    // A second start keeps the same timer rather than arming another.
    clock.start(); // one timer only
    EXPECT_EQ(clock.refreshTimer(), armed);
    EXPECT_TRUE(armed->isValid());

    clock.stop();
    EXPECT_FALSE(clock.started());
    EXPECT_FALSE(armed->isValid());

    clock.start(); // re-armed for the next boundary, no immediate tick
    EXPECT_TRUE(clock.refreshTimer()->isValid());
    runFor(100);
    EXPECT_EQ(ticks, 0);
}

TEST_F(ClockTest, AWallClockChangeRealignsWithoutATick) {
    double now = 1000.2;
    Date::setTimeSource([&now] { return now; });
    int ticks = 0;
    Clock clock(30, [&](double) { ++ticks; });
    clock.start();
    EXPECT_DOUBLE_EQ(clock.refreshTimer()->fireDate(), 1020.0);

    for (const double changed : {5000.0, 100.0}) {
        now = changed;
        NotificationCenter::defaultCenter().post(SystemClockMonitor::notificationName);
        // 5000 re-arms for 5010 and 100 for 120, so a clock set backwards realigns too.
        EXPECT_DOUBLE_EQ(clock.refreshTimer()->fireDate(), std::floor(changed / 30 + 1) * 30);
    }
    EXPECT_EQ(ticks, 0);

    clock.stop(); // no longer listening
    now = 7000.0;
    NotificationCenter::defaultCenter().post(SystemClockMonitor::notificationName);
    // After stop the notification changes nothing, and the last timer still reports 120.
    EXPECT_DOUBLE_EQ(clock.refreshTimer()->fireDate(), 120.0);
}

} // namespace
} // namespace kesh
