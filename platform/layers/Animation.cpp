#include "platform/layers/Animation.h"

#include <algorithm>
#include <cmath>

namespace kesh {

bool Animation::hasEnded(double mediaTime) const {
    if (!std::isfinite(m_beginTime) || !std::isfinite(m_duration) || !(m_duration > 0.0)) {
        return true;
    }
    return mediaTime >= m_beginTime + m_duration;
}

std::optional<double> Animation::valueAt(double mediaTime, double modelValue) const {
    if (!(mediaTime >= m_beginTime) || hasEnded(mediaTime)) {
        return std::nullopt;
    }
    const double fraction = std::clamp((mediaTime - m_beginTime) / m_duration, 0.0, 1.0);
    if (m_additive) {
        // The animation's values are offsets here, so a missing end is an offset of 0: the
        // model value is still what shows there.
        return modelValue + valueAtFraction(fraction, 0.0);
    }
    return valueAtFraction(fraction, modelValue);
}

} // namespace kesh
