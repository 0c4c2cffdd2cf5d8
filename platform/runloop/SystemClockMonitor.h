#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <sys/types.h>

class QSocketNotifier;

namespace kesh {

class NotificationCenter;

// Learns from the kernel that the wall clock was set (a CLOCK_REALTIME timerfd armed with
// TFD_TIMER_CANCEL_ON_SET) and then posts `notificationName`, with no sender and no user
// information, on its centre. Lives on, and posts on, the thread that creates it, which must run
// a Qt event loop: the main thread here.
class SystemClockMonitor {
public:
    static constexpr const char* notificationName = "NSSystemClockDidChangeNotification";

    // Setting the clock needs privileges tests do not have; these let them reach the same path.
    struct Hooks {
        // Absolute wall time (seconds since 1970, kernel clock) of the next wake-up; by default
        // a year ahead, re-armed whenever it passes.
        std::function<double()> nextWake;
        // Stands in for read(2) on the timerfd.
        std::function<ssize_t(int fd, void* buffer, std::size_t size)> read;
    };

    // Observers of the clock change keep the process-wide monitor alive by holding this; it is
    // shared while anyone holds it. Main thread only; null without a QCoreApplication.
    static std::shared_ptr<SystemClockMonitor> shared();

    explicit SystemClockMonitor(NotificationCenter& center, Hooks hooks = {});
    ~SystemClockMonitor();
    SystemClockMonitor(const SystemClockMonitor&) = delete;
    SystemClockMonitor& operator=(const SystemClockMonitor&) = delete;

    // False when there is no QCoreApplication or the kernel refused the timer.
    bool isActive() const { return m_fd >= 0; }

private:
    void arm();
    void readable();
    void stop();

    NotificationCenter& m_center;
    Hooks m_hooks;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace kesh
