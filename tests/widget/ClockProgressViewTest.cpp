/*
 * Tests the clock-driven progress bar by pinning Date's time source at fixed seconds past noon UTC
 * and calling updateFromClock directly. Each case then reads the bar's direction, stroke range and
 * tint. The fixture opens preferences in a temporary folder and turns blending on, and makeView
 * gives each view green and red end colours. TearDown clears the pinned clock so later tests see
 * the real one. The tests that need preference announcements or per-frame updates pump the main
 * loop with runUntil and wait for their effect.
 */
#include "widget/ClockProgressView.h"

#include "common/Color.h"
#include "common/Date.h"
#include "davezeziv-common/presentation/ViewPreferencesManager.h"
#include "platform/defaults/SharedDefaults.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/notify/ZNVDarwinNotificationCenter.h"
#include "tests/support/MainLoopWaiting.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace kesh {
namespace {

using test::runFor;
using test::runUntil;

using Direction = ProgressView::Direction;

// 12:00:00 UTC.
constexpr double noon = 12 * 3600.0;

// Builds expected colours through Color::fromHSBA and copies its float RGBA channels into a
// QColor, so the tests can state colours as fractions of hue, saturation, brightness and alpha.
QColor fromHSBA(double h, double s, double b, double a) {
    const Color color = Color::fromHSBA(h, s, b, a);
    return QColor::fromRgbF(static_cast<float>(color.red()), static_cast<float>(color.green()),
                            static_cast<float>(color.blue()), static_cast<float>(color.alpha()));
}

::testing::AssertionResult nearColor(const QColor& actual, const QColor& expected,
                                     double tolerance = 0.005) {
    // Both colours are converted to RGB first, so colours given in other specs compare channel by
    // channel. Each of the four channels must lie within the tolerance, and the default 0.005 is
    // about 1.3 steps out of 255.
    const QColor a = actual.toRgb();
    const QColor e = expected.toRgb();
    if (std::abs(a.redF() - e.redF()) <= tolerance &&
        std::abs(a.greenF() - e.greenF()) <= tolerance &&
        std::abs(a.blueF() - e.blueF()) <= tolerance &&
        std::abs(a.alphaF() - e.alphaF()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    // The failure message shows both colours as #AARRGGBB.
    return ::testing::AssertionFailure() << a.name(QColor::HexArgb).toStdString() << " is not near "
                                         << e.name(QColor::HexArgb).toStdString();
}

// Yellow is the colour the tint jumps to when the last quarter of each half-minute begins, as the
// colour cases below expect.
const QColor green = fromHSBA(0.4, 0.6, 0.8, 1.0);
const QColor red = fromHSBA(0.01, 0.7, 0.7, 1.0);
const QColor yellow = QColor::fromRgbF(1.0f, 0.8f, 0.05f);

class ClockProgressViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // If the temporary folder could not be made, the test stops before any preferences are
        // opened.
        ASSERT_TRUE(m_folder.isValid());
        m_preferences = std::make_unique<ViewPreferencesManager>(
            ViewPreferencesManager::openPreferenceStore(m_folder.path()),
            std::make_shared<ZNVNotificationCenterPrefixWrapper>(
                ZNVDarwinNotificationCenter::otpDarwinNotificationCenter()),
            QString());
        // Blending starts on, so views built here report shouldBlend() as true, which several
        // tests assert before going on.
        m_preferences->setChangeColorWhenCodeWillChange(true, true);
    }
    // Clears the pinned clock so one test's fixed time cannot leak into the next.
    void TearDown() override { Date::setTimeSource({}); }

    std::unique_ptr<ClockProgressView> makeView() {
        // Every view from here blends from green to red. Tests that need other end colours build
        // their own view.
        auto view = std::make_unique<ClockProgressView>(*m_preferences);
        view->setFromColor(green);
        view->setToColor(red);
        return view;
    }

    // A frame at `seconds` past noon.
    static void frameAt(ClockProgressView& view, double seconds) {
        // The frame is computed at once by updateFromClock and reads the time pinned here, not the
        // real clock.
        Date::setTimeSource([seconds] { return noon + seconds; });
        view.updateFromClock();
    }

    QTemporaryDir m_folder;
    std::unique_ptr<ViewPreferencesManager> m_preferences;
};

// The bar fills from 0 to 1 over the first 30 s of each minute, then empties from its start over
// the next 30 s. For example, 7.5 s gives an end of 7.5 / 30 = 0.25, and 37.5 s gives a start of
// 0.25 with the end at 1.
TEST_F(ClockProgressViewTest, FillsInTheFirstHalfMinuteAndEmptiesInTheSecond) {
    struct Case {
        double seconds;
        Direction direction;
        double start;
        double end;
    };
    const Case cases[] = {
        {0.0, Direction::forward, 0.0, 0.0},
        {7.5, Direction::forward, 0.0, 0.25},
        {29.25, Direction::forward, 0.0, 0.975},
        {30.0, Direction::backward, 0.0, 1.0},
        {37.5, Direction::backward, 0.25, 1.0},
        {59.25, Direction::backward, 0.975, 1.0},
        {-22.5 - noon, Direction::backward, 0.25, 1.0}, // before 1970: still 37.5 s into a minute
    };
    auto view = makeView();
    for (const Case& c : cases) {
        frameAt(*view, c.seconds);
        // Streaming the seconds labels each failure with the case that caused it.
        EXPECT_EQ(view->direction(), c.direction) << c.seconds;
        EXPECT_NEAR(view->progressLayer().strokeStart(), c.start, 1e-9) << c.seconds;
        EXPECT_NEAR(view->progressLayer().strokeEnd(), c.end, 1e-9) << c.seconds;
    }
}

// Within each half-minute the tint stays green up to 22.5 s, jumps to yellow just after, blends
// from yellow to red over the last 7.5 s, and is green again at the half-minute. At 26.25 s the
// blend fraction is (26.25 - 22.5) / 7.5 = 0.5.
TEST_F(ClockProgressViewTest, ShiftsFromWarningToAlarmColourInTheLastQuarter) {
    struct Case {
        double seconds;
        QColor expected;
    };
    const Case cases[] = {
        {7.5, green},        {22.5, green},
        {22.500001, yellow}, {26.25, ClockProgressView::blendColor(yellow, red, 0.5)},
        {29.999999, red},    {37.5, green},
        {52.5, green},       {52.500001, yellow},
        {59.999999, red},    {60.0, green},
    };
    auto view = makeView();
    for (const Case& c : cases) {
        frameAt(*view, c.seconds);
        // The tint must be set before it is dereferenced. The bar's stroke colour is checked as
        // well, so the two must move together.
        ASSERT_TRUE(view->tintColor().has_value());
        EXPECT_TRUE(nearColor(*view->tintColor(), c.expected)) << c.seconds;
        EXPECT_TRUE(nearColor(*view->progressLayer().strokeColor(), c.expected)) << c.seconds;
    }
}

// Covers two ways the colour stays fixed: blending turned off in the preferences, and blending
// left on while one or both end colours are missing.
TEST_F(ClockProgressViewTest, KeepsTheColourWithoutBlendingOrWithoutBothColours) {
    {
        // Turned off before the view is built, then turned back on below, so the second half
        // starts with blending enabled.
        m_preferences->setChangeColorWhenCodeWillChange(false, true);
        auto view = makeView();
        EXPECT_FALSE(view->shouldBlend());
        for (const double seconds : {7.5, 22.6, 29.9, 59.9}) {
            frameAt(*view, seconds);
            EXPECT_EQ(view->tintColor(), green) << seconds;
        }
        m_preferences->setChangeColorWhenCodeWillChange(true, true);
    }
    const QColor blue(Qt::blue);
    struct Case {
        std::optional<QColor> from;
        std::optional<QColor> to;
    };
    // Whether the from colour, the to colour or both are missing, frames must leave the explicitly
    // set blue tint untouched.
    for (const Case& c : {Case{green, std::nullopt}, Case{std::nullopt, red}, Case{}}) {
        // Built on the stack instead of by makeView, so each case sets its own end colours.
        ClockProgressView view(*m_preferences);
        ASSERT_TRUE(view.shouldBlend());
        view.setFromColor(c.from);
        view.setToColor(c.to);
        view.setTintColor(blue);
        for (const double seconds : {7.5, 29.9}) {
            frameAt(view, seconds);
            EXPECT_EQ(view.tintColor(), blue) << seconds;
        }
    }
}

// The preference change reaches the view only through the main loop, so the test pumps events
// until shouldBlend flips.
TEST_F(ClockProgressViewTest, FollowsThePreferenceWhenItIsAnnounced) {
    auto view = makeView();
    ASSERT_TRUE(view->shouldBlend());
    frameAt(*view, 29.0);
    // At 29 s the tint has moved away from green, so the later return to green can be seen.
    ASSERT_FALSE(nearColor(*view->tintColor(), green));

    m_preferences->setChangeColorWhenCodeWillChange(false, true);
    ASSERT_TRUE(runUntil([&view] { return !view->shouldBlend(); }));
    // Back to the normal colour at once, not only at the next frame.
    EXPECT_EQ(view->tintColor(), green);

    m_preferences->setChangeColorWhenCodeWillChange(true, true);
    ASSERT_TRUE(runUntil([&view] { return view->shouldBlend(); }));

    // An announcement after the view has gone reaches nobody.
    view.reset();
    m_preferences->setChangeColorWhenCodeWillChange(false, true);
    // About 20 short passes give any late delivery the chance to run after the view is destroyed.
    // The test has no assertion here and passes as long as this completes.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

// isUpdating needs the view to be both active and shown, and either change must be able to start
// or stop per-frame updates.
TEST_F(ClockProgressViewTest, UpdatesEveryFrameOnlyWhileActiveAndShown) {
    auto view = makeView();
    EXPECT_FALSE(view->isUpdating());

    view->setIndicatorHidden(true);
    view->setActive(true);
    EXPECT_FALSE(view->isUpdating());
    view->setIndicatorHidden(false);
    EXPECT_TRUE(view->isUpdating());

    Date::setTimeSource([] { return noon + 7.5; });
    // With the clock pinned at 7.5 s, only the per-frame updates can bring strokeEnd to exactly
    // 0.25 (7.5 / 30), since nothing calls updateFromClock here.
    ASSERT_TRUE(runUntil([&view] { return view->progressLayer().strokeEnd() == 0.25; }));

    view->setIndicatorHidden(true);
    EXPECT_FALSE(view->isUpdating());
    view->setActive(false);
    view->setIndicatorHidden(false);
    EXPECT_FALSE(view->isUpdating());

    // The bar keeps its last progress while inactive.
    Date::setTimeSource([] { return noon + 15.0; });
    // The clock now reads 15 s, so an updating view would reach 0.5. A strokeEnd still at 0.25
    // shows that no frame ran.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    EXPECT_EQ(view->progressLayer().strokeEnd(), 0.25);
}

// blendColor interpolates each HSBA component in a straight line, with no hue wraparound. At t =
// 0.25 from (0.2, 0.2, 0.4, 1.0) to (0.6, 1.0, 0.8, 0.0) the hue is 0.2 + 0.25 × 0.4 = 0.3, the
// saturation 0.4, the brightness 0.5 and the alpha 0.75.
TEST(ClockProgressViewBlendTest, InterpolatesHueSaturationBrightnessAndAlphaWithoutWrapping) {
    struct Case {
        QColor a;
        QColor b;
        double t;
        QColor expected;
    };
    const Case cases[] = {
        // Hue 0.9 to 0.1 passes through cyan, not through red.
        {fromHSBA(0.9, 1, 1, 1), fromHSBA(0.1, 1, 1, 1), 0.5, fromHSBA(0.5, 1, 1, 1)},
        {fromHSBA(0.2, 0.2, 0.4, 1.0), fromHSBA(0.6, 1.0, 0.8, 0.0), 0.25,
         fromHSBA(0.3, 0.4, 0.5, 0.75)},
        {yellow, red, 1.0, red},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(nearColor(ClockProgressView::blendColor(c.a, c.b, c.t), c.expected)) << c.t;
    }
}

} // namespace
} // namespace kesh
