#pragma once

#include "platform/layers/TimingFunction.h"

#include <memory>
#include <optional>
#include <string>

namespace kesh {

// A change of one numeric property of a layer (its key path: "bounds.origin.x",
// "bounds.origin.y", "position.x", "position.y", "opacity", "strokeStart", "strokeEnd",
// "transform.translation.x") shown over a duration on top of the model value. The model value
// itself changes at once; the animation only decides what is drawn while it runs. Added to a
// layer under a key (see Layer::addAnimation), it is removed when it ends.
class Animation {
public:
    virtual ~Animation() = default;

    const std::string& keyPath() const { return m_keyPath; }
    double duration() const { return m_duration; }
    void setDuration(double seconds) { m_duration = seconds; }
    // Media time of the start; 0 means "when added" (Layer::addAnimation fills it in).
    double beginTime() const { return m_beginTime; }
    void setBeginTime(double mediaTime) { m_beginTime = mediaTime; }
    // Additive animations add their value to the model value instead of replacing it.
    bool isAdditive() const { return m_additive; }
    void setAdditive(bool additive) { m_additive = additive; }

    // The value shown at mediaTime over a model value; none outside [begin, begin + duration).
    std::optional<double> valueAt(double mediaTime, double modelValue) const;
    // A duration that is not a positive finite number, or a begin time that is not finite, ends
    // at once.
    bool hasEnded(double mediaTime) const;

protected:
    explicit Animation(std::string keyPath)
        : m_keyPath(std::move(keyPath)) {}
    // The animated value at fraction (0 to 1) of the duration.
    virtual double valueAtFraction(double fraction, double modelValue) const = 0;

private:
    std::string m_keyPath;
    double m_duration = 0.25;
    double m_beginTime = 0.0;
    bool m_additive = false;
};

} // namespace kesh
