#include "platform/layers/TimingFunction.h"

#include <algorithm>
#include <cmath>

namespace kesh {
namespace {

constexpr double kPrecision = 1e-7;

// One coordinate of the curve through 0, p1, p2, 1 in polynomial form.
struct CubicAxis {
    double a = 0.0, b = 0.0, c = 0.0;

    CubicAxis(double p1, double p2) {
        c = 3.0 * p1;
        b = 3.0 * (p2 - p1) - c;
        a = 1.0 - c - b;
    }

    double at(double s) const { return ((a * s + b) * s + c) * s; }
    double slopeAt(double s) const { return (3.0 * a * s + 2.0 * b) * s + c; }
};

// The curve parameter whose x is t. Newton converges in a few steps on ordinary curves; where
// the slope vanishes it can wander, so bisection (x rises monotonically on [0, 1]) finishes.
double solveForX(const CubicAxis& x, double t) {
    double s = t;
    for (int i = 0; i < 8; ++i) {
        const double error = x.at(s) - t;
        if (std::abs(error) < kPrecision) {
            return s;
        }
        const double slope = x.slopeAt(s);
        if (std::abs(slope) < 1e-6) {
            break;
        }
        s -= error / slope;
        if (!(s >= 0.0 && s <= 1.0)) {
            break;
        }
    }
    double low = 0.0;
    double high = 1.0;
    s = t;
    for (int i = 0; i < 64; ++i) {
        const double value = x.at(s);
        if (std::abs(value - t) < kPrecision) {
            break;
        }
        if (value < t) {
            low = s;
        } else {
            high = s;
        }
        s = 0.5 * (low + high);
    }
    return s;
}

} // namespace

TimingFunction::TimingFunction(double c1x, double c1y, double c2x, double c2y)
    : m_c1x(c1x)
    , m_c1y(c1y)
    , m_c2x(c2x)
    , m_c2y(c2y) {}

std::shared_ptr<const TimingFunction> TimingFunction::linear() {
    static const auto instance = std::make_shared<const TimingFunction>(0.0, 0.0, 1.0, 1.0);
    return instance;
}

std::shared_ptr<const TimingFunction> TimingFunction::easeInEaseOut() {
    static const auto instance = std::make_shared<const TimingFunction>(0.42, 0.0, 0.58, 1.0);
    return instance;
}

double TimingFunction::valueAt(double t) const {
    if (!(t > 0.0)) {
        return 0.0; // also NaN
    }
    if (t >= 1.0) {
        return 1.0;
    }
    if (!std::isfinite(m_c1x) || !std::isfinite(m_c1y) || !std::isfinite(m_c2x) ||
        !std::isfinite(m_c2y)) {
        return t;
    }
    // Control x outside [0, 1] would let time run backwards; held inside, x stays monotonic.
    const CubicAxis x(std::clamp(m_c1x, 0.0, 1.0), std::clamp(m_c2x, 0.0, 1.0));
    const CubicAxis y(m_c1y, m_c2y);
    return y.at(solveForX(x, t));
}

} // namespace kesh
