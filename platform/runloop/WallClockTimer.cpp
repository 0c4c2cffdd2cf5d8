#include "platform/runloop/WallClockTimer.h"

#include "platform/runloop/WallClockTime.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cmath>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

namespace kesh {

WallClockTimer::WallClockTimer(double fireDate, std::function<void()> action,
                               std::function<double()> now)
    : m_fireDate(fireDate)
    , m_action(std::move(action))
    , m_now(now ? std::move(now) : std::function<double()>(&WallClockTime::systemNow)) {
    if (!std::isfinite(fireDate) || QCoreApplication::instance() == nullptr) {
        return;
    }
    m_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0) {
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { expired(); });
    arm();
}

WallClockTimer::~WallClockTimer() {
    invalidate();
}

void WallClockTimer::invalidate() {
    m_notifier.reset();
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

void WallClockTimer::arm() {
    itimerspec expiry{};
    expiry.it_value = WallClockTime::expiryFor(WallClockTime::systemTimeFor(m_fireDate, m_now));
    if (timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &expiry, nullptr) != 0) {
        invalidate();
    }
}

void WallClockTimer::expired() {
    std::uint64_t expirations = 0;
    if (read(m_fd, &expirations, sizeof expirations) != sizeof expirations) {
        return;
    }
    // The time source may stand a little behind the kernel clock (rounding, or a test's source);
    // never report the date before the source has reached it.
    if (m_now() < m_fireDate) {
        arm();
        return;
    }
    auto action = std::move(m_action);
    invalidate();
    // Last statement: the action may destroy this timer.
    if (action) {
        action();
    }
}

} // namespace kesh
