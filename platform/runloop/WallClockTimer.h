#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace kesh {

// A one-shot timer at an absolute wall-clock time: `action` runs once, on the thread that created
// the timer (which must run a Qt event loop: the main thread here), at or just after `fireDate`
// seconds since 1970 as told by the time source `now` (the system clock when empty; the program's
// replaceable clock in practice). It follows the wall clock, so setting the clock moves the firing
// with it. Destroying the timer cancels it; it may
// be destroyed from inside its own action.
//
// Without a QCoreApplication, for a non-finite date, or when the kernel refuses a timer, the
// timer is created invalid and never fires.
class WallClockTimer {
public:
    WallClockTimer(double fireDate, std::function<void()> action, std::function<double()> now = {});
    ~WallClockTimer();
    WallClockTimer(const WallClockTimer&) = delete;
    WallClockTimer& operator=(const WallClockTimer&) = delete;

    double fireDate() const { return m_fireDate; }
    // Armed and not yet fired.
    bool isValid() const { return m_fd >= 0; }
    void invalidate();

private:
    void arm();
    void expired();

    double m_fireDate;
    std::function<void()> m_action;
    std::function<double()> m_now;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace kesh
