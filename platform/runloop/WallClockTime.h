#pragma once

#include <ctime>
#include <functional>

namespace kesh::WallClockTime {

// The kernel's CLOCK_REALTIME, in seconds since 1970.
double systemNow();

// Where CLOCK_REALTIME will stand when the time source `now` reaches `date`; equal to `date` when
// that source is the system clock, give or take a microsecond.
double systemTimeFor(double date, const std::function<double()>& now);

// An absolute CLOCK_REALTIME expiry for a timerfd, rounded up to the nanosecond. Never all zero,
// which would disarm the timer instead of firing it at once; capped far in the future.
timespec expiryFor(double systemTime);

} // namespace kesh::WallClockTime
