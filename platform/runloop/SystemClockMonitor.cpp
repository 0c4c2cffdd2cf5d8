/*
 * Watches the wall clock with a CLOCK_REALTIME timerfd armed with TFD_TIMER_CANCEL_ON_SET and
 * watched by a QSocketNotifier. When the clock is set, the read fails with ECANCELED and
 * notificationName is posted on the centre; every wake-up re-arms the timer. Hooks can replace
 * nextWake and read; by default the timer is aimed a year ahead and ::read is called.
 */
#include "platform/runloop/SystemClockMonitor.h"

#include "platform/runloop/MainQueue.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/WallClockTime.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

namespace kesh {
namespace {

constexpr double yearSeconds = 365.0 * 24 * 3600;

} // namespace

std::shared_ptr<SystemClockMonitor> SystemClockMonitor::shared() {
    if (!MainQueue::isMainThread()) {
        return nullptr;
    }
    // Weak, so the monitor lives only while some caller holds it and is built anew after the last
    // one lets go.
    static std::weak_ptr<SystemClockMonitor> current;
    auto monitor = current.lock();
    if (!monitor) {
        monitor = std::make_shared<SystemClockMonitor>(NotificationCenter::defaultCenter());
        current = monitor;
    }
    return monitor;
}

SystemClockMonitor::SystemClockMonitor(NotificationCenter& center, Hooks hooks)
    : m_center(center)
    , m_hooks(std::move(hooks)) {
    if (!m_hooks.nextWake) {
        m_hooks.nextWake = [] {
            return WallClockTime::systemNow() + yearSeconds;
        };
    }
    if (!m_hooks.read) {
        m_hooks.read = [](int fd, void* buffer, std::size_t size) {
            return ::read(fd, buffer, size);
        };
    }
    // Without an application or a timerfd there is no notifier, so nothing is ever read or posted.
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    m_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0) {
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readable(); });
    arm();
}

SystemClockMonitor::~SystemClockMonitor() {
    stop();
}

void SystemClockMonitor::stop() {
    // The notifier goes before the descriptor is closed, so it never watches a closed fd.
    m_notifier.reset();
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

void SystemClockMonitor::arm() {
    itimerspec expiry{};
    expiry.it_value = WallClockTime::expiryFor(m_hooks.nextWake());
    if (timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &expiry, nullptr) != 0) {
        // A failed arm closes the timer for good, and the monitor falls silent.
        stop();
    }
}

void SystemClockMonitor::readable() {
    std::uint64_t expirations = 0;
    const ssize_t result = m_hooks.read(m_fd, &expirations, sizeof expirations);
    if (result < 0 && errno == EAGAIN) {
        return;
    }
    // A normal expiry, or any other error, only re-arms the timer.
    const bool clockWasSet = result < 0 && errno == ECANCELED;
    // A cancelled timer stays cancelled until armed again; an expired one needs re-arming too.
    arm();
    if (clockWasSet) {
        m_center.post(notificationName);
    }
}

} // namespace kesh
