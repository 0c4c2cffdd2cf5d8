#pragma once

#include <functional>

namespace kesh {

// Monotonic seconds on which animations run. The real source is the steady clock; tests replace
// it to step through an animation frame by frame.
class MediaClock {
public:
    using Source = std::function<double()>;

    static double now();
    // An empty source restores the steady clock.
    static void setSource(Source source);
};

} // namespace kesh
