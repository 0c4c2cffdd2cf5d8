#pragma once

#include "platform/layers/Animation.h"

#include <vector>

namespace kesh {

// Through a list of values at key times (fractions of the duration, rising from 0 to 1; evenly
// spaced when empty), each segment paced by its timing function (linear when absent).
class KeyframeAnimation final : public Animation {
public:
    static std::shared_ptr<KeyframeAnimation> withKeyPath(std::string keyPath);

    const std::vector<double>& values() const { return m_values; }
    void setValues(std::vector<double> values) { m_values = std::move(values); }
    const std::vector<double>& keyTimes() const { return m_keyTimes; }
    void setKeyTimes(std::vector<double> keyTimes) { m_keyTimes = std::move(keyTimes); }
    // One per segment (values − 1), or one for all, or none.
    const std::vector<std::shared_ptr<const TimingFunction>>& timingFunctions() const {
        return m_timings;
    }
    void setTimingFunctions(std::vector<std::shared_ptr<const TimingFunction>> timings) {
        m_timings = std::move(timings);
    }

protected:
    double valueAtFraction(double fraction, double modelValue) const override;

private:
    explicit KeyframeAnimation(std::string keyPath)
        : Animation(std::move(keyPath)) {}

    std::vector<double> m_values;
    std::vector<double> m_keyTimes;
    std::vector<std::shared_ptr<const TimingFunction>> m_timings;
};

} // namespace kesh
