/*
 * Converts between a replaceable time source and the kernel's CLOCK_REALTIME, and turns a wall
 * time into an absolute timerfd expiry. systemTimeFor shifts a date by the current offset between
 * the two clocks; expiryFor then rounds that time up to whole nanoseconds and clamps it so the
 * result is never all zero.
 */
#include "platform/runloop/WallClockTime.h"

#include <cmath>

namespace kesh::WallClockTime {

double systemNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double systemTimeFor(double date, const std::function<double()>& now) {
    // Reading the source first makes any error land after `date`, not before it.
    const double sourceNow = now();
    const double systemAtSourceNow = systemNow();
    return date + (systemAtSourceNow - sourceNow);
}

timespec expiryFor(double systemTime) {
    constexpr double latest = 1e12; // about year 33700; keeps the conversion defined
    // NaN also fails this test, so NaN and non-positive times both give the earliest non-zero
    // expiry.
    if (!(systemTime > 0)) {
        return timespec{0, 1};
    }
    if (systemTime > latest) {
        systemTime = latest;
    }
    const double seconds = std::floor(systemTime);
    auto nanoseconds = static_cast<long>(std::ceil((systemTime - seconds) * 1e9));
    auto wholeSeconds = static_cast<time_t>(seconds);
    // Example: 1.9999999999 has a fraction that rounds up to 1e9 ns, so it is carried into {2, 0}.
    if (nanoseconds >= 1'000'000'000L) {
        ++wholeSeconds;
        nanoseconds -= 1'000'000'000L;
    }
    if (wholeSeconds == 0 && nanoseconds == 0) {
        nanoseconds = 1;
    }
    return timespec{wholeSeconds, nanoseconds};
}

} // namespace kesh::WallClockTime
