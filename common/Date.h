#pragma once

#include <functional>

namespace kesh::Date {

// Seconds since 1970-01-01 00:00:00 UTC, with the fraction kept.
double timeIntervalSince1970();

// Replaces the clock (tests set "now"); an empty function restores the system clock.
void setTimeSource(std::function<double()> source);

} // namespace kesh::Date
