#pragma once

#include <functional>

namespace kesh {

// Runs `closure` on the Qt main thread once `seconds` have passed (millisecond resolution, never
// early); returns at once. Callable from any thread. Negative or NaN intervals count as 0; very
// long ones are capped at about 24 days. Same rules as MainQueue::async when there is no
// QCoreApplication: dropped, and false returned.
bool delay(double seconds, std::function<void()> closure);

} // namespace kesh
