/*
 * Computes a keyframe animation's value by finding the segment of the value list that holds the
 * fraction and interpolating across it, paced by that segment's timing function.
 */
#include "platform/layers/KeyframeAnimation.h"

#include <algorithm>
#include <cmath>

namespace kesh {
namespace {

// Key times that can be used as given: one per value, finite, rising, within [0, 1].
bool keyTimesUsable(const std::vector<double>& keyTimes, std::size_t valueCount) {
    // Key times are used only when there is one per value; otherwise all of them are replaced by
    // even spacing.
    if (keyTimes.size() != valueCount) {
        return false;
    }
    double previous = 0.0;
    for (const double time : keyTimes) {
        // Starting previous at 0 makes a negative first key time fail; a NaN fails the comparison
        // too.
        if (!(time >= previous && time <= 1.0)) {
            return false;
        }
        previous = time;
    }
    return true;
}

} // namespace

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::withKeyPath(std::string keyPath) {
    return std::shared_ptr<KeyframeAnimation>(new KeyframeAnimation(std::move(keyPath)));
}

double KeyframeAnimation::valueAtFraction(double fraction, double modelValue) const {
    const std::size_t count = m_values.size();
    if (count == 0) {
        return modelValue;
    }
    if (count == 1) {
        return m_values.front();
    }
    const std::size_t segments = count - 1;
    std::vector<double> times;
    if (keyTimesUsable(m_keyTimes, count)) {
        times = m_keyTimes;
    } else {
        times.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Even spacing: three values give the times 0, 0.5 and 1.
            times.push_back(static_cast<double>(i) / static_cast<double>(segments));
        }
    }
    if (fraction <= times.front()) {
        return m_values.front();
    }
    if (fraction >= times.back()) {
        return m_values.back();
    }
    // The segment whose start is the last key time not after fraction.
    const auto next = std::upper_bound(times.begin(), times.end(), fraction);
    // Example: times 0, 0.5, 1 and fraction 0.7 put next at index 2, so segment 1 and local (0.7 −
    // 0.5) / 0.5 = 0.4.
    const auto segment = static_cast<std::size_t>(next - times.begin()) - 1;
    const double span = times[segment + 1] - times[segment];
    const double local = span > 0.0 ? (fraction - times[segment]) / span : 1.0;

    const TimingFunction* timing = nullptr;
    // With one timing per segment, each segment gets its own; a single timing paces every segment;
    // any other count leaves every segment linear.
    if (m_timings.size() == segments) {
        timing = m_timings[segment].get();
    } else if (m_timings.size() == 1) {
        timing = m_timings.front().get();
    }
    const double progress = timing ? timing->valueAt(local) : local;
    return m_values[segment] + (m_values[segment + 1] - m_values[segment]) * progress;
}

} // namespace kesh
