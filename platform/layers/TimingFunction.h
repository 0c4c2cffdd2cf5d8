#pragma once

#include <memory>

namespace kesh {

// A cubic Bézier pacing curve from (0, 0) to (1, 1) through two control points, evaluated like
// the platform's: the curve's x is solved for the elapsed fraction of the duration, and its y
// is the fraction of the change applied.
class TimingFunction {
public:
    TimingFunction(double c1x, double c1y, double c2x, double c2y);

    static std::shared_ptr<const TimingFunction> linear();
    static std::shared_ptr<const TimingFunction> easeInEaseOut();

    // t and the result in [0, 1] (t is clamped).
    double valueAt(double t) const;
    double c1x() const { return m_c1x; }
    double c1y() const { return m_c1y; }
    double c2x() const { return m_c2x; }
    double c2y() const { return m_c2y; }
    bool operator==(const TimingFunction&) const = default;

private:
    double m_c1x, m_c1y, m_c2x, m_c2y;
};

} // namespace kesh
