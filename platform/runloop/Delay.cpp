#include "platform/runloop/Delay.h"

#include "platform/runloop/MainQueue.h"

#include <QCoreApplication>
#include <QTimer>
#include <cmath>
#include <limits>
#include <utility>

namespace kesh {
namespace {

int toMilliseconds(double seconds) {
    // Converting NaN or an out-of-range double to int is undefined; clamp first.
    if (!(seconds > 0)) {
        return 0;
    }
    const double milliseconds = std::ceil(seconds * 1000.0);
    constexpr double limit = std::numeric_limits<int>::max();
    return milliseconds >= limit ? std::numeric_limits<int>::max() : static_cast<int>(milliseconds);
}

} // namespace

bool delay(double seconds, std::function<void()> closure) {
    if (!closure) {
        return false;
    }
    const int milliseconds = toMilliseconds(seconds);
    // Qt timers need the thread's event dispatcher, so the timer is always started on the main
    // thread; the hop costs well under the timer's resolution.
    return MainQueue::async([milliseconds, closure = std::move(closure)] {
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, QCoreApplication::instance(), closure);
    });
}

} // namespace kesh
