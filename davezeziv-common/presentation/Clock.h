#pragma once

#include "platform/runloop/ObserverToken.h"

#include <functional>
#include <memory>

namespace kesh {

class SystemClockMonitor;
class WallClockTimer;

// Ticks at every whole multiple of its period, counted in seconds since 1970: where time-based
// codes change. Each firing schedules the next boundary from the current time, so the clock never
// drifts and never bursts after a busy main loop; a change of the wall clock re-aligns it without
// a tick. Main thread only.
class Clock {
public:
    using TickHandler = std::function<void(double tickTime)>;

    explicit Clock(double period, TickHandler onTick = {});
    Clock() = delete;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
    ~Clock();

    double period() const { return m_period; }
    bool started() const { return m_started; }
    // The armed timer, or null.
    const WallClockTimer* refreshTimer() const { return m_refreshTimer.get(); }

    // No tick is delivered at start.
    void start();
    void stop();

    // Arms the timer for the first multiple of the period strictly after now; returns that now.
    double scheduleNextFire();
    void timerDidFire();
    void significantTimeChangeDidOccur();

private:
    double m_period;
    TickHandler m_onTick;
    bool m_started = false;
    std::unique_ptr<WallClockTimer> m_refreshTimer;
    ObserverToken m_clockChangeObserver;
    std::shared_ptr<SystemClockMonitor> m_clockMonitor;
};

} // namespace kesh
