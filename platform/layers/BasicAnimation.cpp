/*
 * Builds basic animations and interpolates from the from value to the to value, either end
 * defaulting to the model value.
 */
#include "platform/layers/BasicAnimation.h"

namespace kesh {

std::shared_ptr<BasicAnimation> BasicAnimation::withKeyPath(std::string keyPath) {
    return std::shared_ptr<BasicAnimation>(new BasicAnimation(std::move(keyPath)));
}

double BasicAnimation::valueAtFraction(double fraction, double modelValue) const {
    const double from = m_from.value_or(modelValue);
    const double to = m_to.value_or(modelValue);
    const double progress = m_timing ? m_timing->valueAt(fraction) : fraction;
    // Example: from 10, no to, model 30 and progress 0.5 give 20.
    return from + (to - from) * progress;
}

} // namespace kesh
