#pragma once

#include "platform/layers/Animation.h"

namespace kesh {

// From a value to a value along a timing function. A missing from or to is the model value.
class BasicAnimation final : public Animation {
public:
    static std::shared_ptr<BasicAnimation> withKeyPath(std::string keyPath);

    std::optional<double> fromValue() const { return m_from; }
    void setFromValue(std::optional<double> value) { m_from = value; }
    std::optional<double> toValue() const { return m_to; }
    void setToValue(std::optional<double> value) { m_to = value; }
    // Null is linear.
    const std::shared_ptr<const TimingFunction>& timingFunction() const { return m_timing; }
    void setTimingFunction(std::shared_ptr<const TimingFunction> timing) {
        m_timing = std::move(timing);
    }

protected:
    double valueAtFraction(double fraction, double modelValue) const override;

private:
    explicit BasicAnimation(std::string keyPath)
        : Animation(std::move(keyPath)) {}

    std::optional<double> m_from;
    std::optional<double> m_to;
    std::shared_ptr<const TimingFunction> m_timing;
};

} // namespace kesh
