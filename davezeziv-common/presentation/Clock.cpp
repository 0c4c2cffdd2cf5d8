/*
 * Keeps a tick aligned to multiples of the period. start() subscribes to the wall-clock-change
 * notification, holds the shared monitor and arms a WallClockTimer for the next boundary. Each
 * firing re-arms from the current time before calling the handler. A clock change drops the armed
 * timer and re-arms without calling the handler, and stop() undoes start().
 */
#include "davezeziv-common/presentation/Clock.h"

#include "common/Date.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/SystemClockMonitor.h"
#include "platform/runloop/WallClockTimer.h"

#include <cmath>

namespace kesh {

Clock::Clock(double period, TickHandler onTick)
    : m_period(period)
    , m_onTick(std::move(onTick)) {}

Clock::~Clock() {
    // The observer's block captures this, so it must be removed before the object goes away.
    stop();
}

void Clock::start() {
    if (m_started) {
        return;
    }
    m_clockChangeObserver = NotificationCenter::defaultCenter().addObserver(
        SystemClockMonitor::notificationName, nullptr, ObserverQueue::Posting,
        [this](const Notification&) { significantTimeChangeDidOccur(); });
    // The monitor watches the wall clock only while someone holds it.
    m_clockMonitor = SystemClockMonitor::shared();
    scheduleNextFire();
    m_started = true;
}

void Clock::stop() {
    if (!m_started) {
        return;
    }
    m_clockChangeObserver.remove();
    m_clockMonitor.reset();
    if (m_refreshTimer) {
        m_refreshTimer->invalidate();
    }
    m_started = false;
}

double Clock::scheduleNextFire() {
    const double now = Date::timeIntervalSince1970();
    // With period 30 and now 95, floor(95/30 + 1) is 4, giving 120. At exactly 90 the result is
    // still floor(4) times 30, which is 120, so the boundary is always strictly later.
    const double next = std::floor(now / m_period + 1.0) * m_period;
    // Replacing the timer from inside its own action is safe: it has finished by then.
    m_refreshTimer = std::make_unique<WallClockTimer>(
        next, [this] { timerDidFire(); }, &Date::timeIntervalSince1970);
    return now;
}

void Clock::timerDidFire() {
    // The handler gets the firing time rather than the boundary. Because the timer is re-armed
    // first, a handler that calls stop() invalidates the new timer.
    const double tickTime = scheduleNextFire();
    if (m_onTick) {
        m_onTick(tickTime);
    }
}

void Clock::significantTimeChangeDidOccur() {
    if (m_refreshTimer) {
        m_refreshTimer->invalidate();
    }
    scheduleNextFire();
}

} // namespace kesh
