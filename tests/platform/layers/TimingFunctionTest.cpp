#include "platform/layers/TimingFunction.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace kesh {
namespace {

// The curve's y at x = t found by dense sampling of the Bernstein form, independent of the
// solver under test.
class SampledCurve {
public:
    SampledCurve(double c1x, double c1y, double c2x, double c2y) {
        constexpr int kSamples = 1 << 20;
        m_x.reserve(kSamples + 1);
        m_y.reserve(kSamples + 1);
        for (int i = 0; i <= kSamples; ++i) {
            const double s = double(i) / kSamples;
            const double u = 1.0 - s;
            m_x.push_back(3 * u * u * s * c1x + 3 * u * s * s * c2x + s * s * s);
            m_y.push_back(3 * u * u * s * c1y + 3 * u * s * s * c2y + s * s * s);
        }
    }

    double yAt(double t) const {
        const auto above = std::lower_bound(m_x.begin(), m_x.end(), t);
        if (above == m_x.begin()) {
            return m_y.front();
        }
        const auto i = static_cast<std::size_t>(above - m_x.begin());
        const double span = m_x[i] - m_x[i - 1];
        const double within = span > 0 ? (t - m_x[i - 1]) / span : 0.0;
        return m_y[i - 1] + (m_y[i] - m_y[i - 1]) * within;
    }

private:
    std::vector<double> m_x;
    std::vector<double> m_y;
};

TEST(TimingFunctionTest, MatchesTheSampledCurve) {
    struct Curve {
        double c1x, c1y, c2x, c2y;
    };
    const Curve curves[] = {
        {0.42, 0.0, 0.58, 1.0}, // ease in, ease out
        {0.0, 0.0, 0.1, 1.0},   // the code scroll: fast start, long settle
        {0.25, 0.1, 0.25, 1.0},
        {1.0, 0.0, 0.0, 1.0}, // x stands still at the middle: Newton cannot finish there
        {0.9, 0.2, 0.3, 0.7},
    };
    for (const Curve& c : curves) {
        const TimingFunction timing(c.c1x, c.c1y, c.c2x, c.c2y);
        const SampledCurve reference(c.c1x, c.c1y, c.c2x, c.c2y);
        for (double t = 0.0; t <= 1.0; t += 0.01) {
            EXPECT_NEAR(timing.valueAt(t), reference.yAt(t), 1e-5)
                << "curve (" << c.c1x << ", " << c.c1y << ") (" << c.c2x << ", " << c.c2y << ") at "
                << t;
        }
    }
}

TEST(TimingFunctionTest, KnownValues) {
    const auto linear = TimingFunction::linear();
    for (double t = 0.0; t <= 1.0; t += 0.05) {
        EXPECT_NEAR(linear->valueAt(t), t, 1e-7);
    }
    EXPECT_NEAR(TimingFunction::easeInEaseOut()->valueAt(0.5), 0.5, 1e-7);
    // The code scroll's curve: a third of the way there after a tenth of the time, 0.87 at half.
    const TimingFunction scroll(0.0, 0.0, 0.1, 1.0);
    EXPECT_NEAR(scroll.valueAt(0.1), 0.3697, 1e-3);
    EXPECT_NEAR(scroll.valueAt(0.5), 0.8672, 1e-3);
}

TEST(TimingFunctionTest, TimeOutsideTheCurveIsClamped) {
    const TimingFunction timing(0.42, 0.0, 0.58, 1.0);
    EXPECT_EQ(timing.valueAt(-3.0), 0.0);
    EXPECT_EQ(timing.valueAt(7.0), 1.0);
    EXPECT_EQ(timing.valueAt(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(timing.valueAt(std::numeric_limits<double>::infinity()), 1.0);
}

TEST(TimingFunctionTest, UnusableControlPointsStillGiveAnAnswer) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NEAR(TimingFunction(nan, 0.0, 1.0, 1.0).valueAt(0.3), 0.3, 1e-9);
    // x control points beyond [0, 1] are held inside, so time never runs backwards.
    const TimingFunction wild(-2.0, 0.0, 3.0, 1.0);
    double previous = 0.0;
    for (double t = 0.0; t <= 1.0; t += 0.01) {
        const double value = wild.valueAt(t);
        EXPECT_GE(value, previous - 1e-6);
        previous = value;
    }
}

} // namespace
} // namespace kesh
