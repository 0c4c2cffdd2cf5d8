/*
 * Checks how BasicAnimation and KeyframeAnimation turn a media time and the layer's model value
 * into an animated value. Each test builds animations through the small factory helpers, calls
 * valueAt over a table of cases and compares the result with hand-worked numbers. An empty
 * optional means the animation gives no value at that time, either because it has not begun or
 * because it is over. The keyframe tests cover key times, timing functions applied per segment or
 * to every segment, and additive stacking on kModel.
 */
#include "platform/layers/BasicAnimation.h"
#include "platform/layers/KeyframeAnimation.h"

#include <gtest/gtest.h>
#include <limits>

namespace kesh {
namespace {

// Begin time of every basic animation; with the 2 s duration set in basic() the active span is
// [10, 12).
constexpr double kBegin = 10.0;
// The layer's own value handed to valueAt; it fills a missing from or to and is the base that
// additive animations add to.
constexpr double kModel = 5.0;

// A missing from or to is passed on as nullopt so that the model value takes its place.
std::shared_ptr<BasicAnimation> basic(std::optional<double> from, std::optional<double> to) {
    auto animation = BasicAnimation::withKeyPath("position.x");
    animation->setFromValue(from);
    animation->setToValue(to);
    animation->setBeginTime(kBegin);
    animation->setDuration(2.0);
    return animation;
}

TEST(BasicAnimationTest, ValuesOverTheDuration) {
    struct Case {
        const char* name;
        std::optional<double> from, to;
        bool additive;
        std::shared_ptr<const TimingFunction> timing;
        double time;
        std::optional<double> expected;
    };
    const auto ease = TimingFunction::easeInEaseOut();
    // Worked cases: at 10.5 the progress is 0.25, so 0 + 10 · 0.25 = 2.5. A missing from becomes
    // kModel 5, so at 11 the value is 5 + 5 · 0.5 = 7.5. Additive -4 → 0 at 0.5 gives -2 + 5 = 3.
    // Additive with no to treats the end as an offset of 0: at 0.75 it gives -4 + 4 · 0.75 = -1,
    // and -1 + 5 = 4, so the sum lands on the model value.
    const Case cases[] = {
        {"at the start", 0.0, 10.0, false, nullptr, 10.0, 0.0},
        {"a quarter in", 0.0, 10.0, false, nullptr, 10.5, 2.5},
        {"just before the end", 0.0, 10.0, false, nullptr, 11.999999, 9.999995},
        {"at the end it is over", 0.0, 10.0, false, nullptr, 12.0, std::nullopt},
        {"before the start", 0.0, 10.0, false, nullptr, 9.99, std::nullopt},
        {"missing from is the model", std::nullopt, 10.0, false, nullptr, 11.0, 7.5},
        {"missing to is the model", 0.0, std::nullopt, false, nullptr, 11.0, 2.5},
        {"paced by the timing function", 0.0, 10.0, false, ease, 11.0, 5.0},
        {"eased early on", 0.0, 10.0, false, ease, 10.5, 10.0 * ease->valueAt(0.25)},
        {"additive adds to the model", -4.0, 0.0, true, nullptr, 11.0, 3.0},
        {"additive missing to ends on the model", -4.0, std::nullopt, true, nullptr, 11.5, 4.0},
    };
    for (const Case& c : cases) {
        auto animation = basic(c.from, c.to);
        animation->setAdditive(c.additive);
        animation->setTimingFunction(c.timing);
        const auto value = animation->valueAt(c.time, kModel);
        // ASSERT rather than EXPECT, so a missing value is never dereferenced below.
        ASSERT_EQ(value.has_value(), c.expected.has_value()) << c.name;
        if (value) {
            EXPECT_NEAR(*value, *c.expected, 1e-6) << c.name;
        }
    }
}

// A zero, negative, NaN or infinite duration, or a NaN or infinite begin, must count as ended at
// once and give no value, even half a second later.
TEST(BasicAnimationTest, UnusableTimesEndAtOnce) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double begin, duration;
    };
    for (const Case c : {Case{kBegin, 0.0}, Case{kBegin, -1.0}, Case{kBegin, nan},
                         Case{kBegin, inf}, Case{nan, 1.0}, Case{inf, 1.0}}) {
        auto animation = basic(0.0, 10.0);
        animation->setBeginTime(c.begin);
        animation->setDuration(c.duration);
        EXPECT_TRUE(animation->hasEnded(kBegin)) << c.begin << " " << c.duration;
        EXPECT_FALSE(animation->valueAt(kBegin, kModel)) << c.begin << " " << c.duration;
        EXPECT_FALSE(animation->valueAt(kBegin + 0.5, kModel)) << c.begin << " " << c.duration;
    }
    // A NaN query time gives no value even for an animation whose own times are usable.
    EXPECT_FALSE(basic(0.0, 10.0)->valueAt(nan, kModel));
}

// Begins at 0 and lasts 1 s, so the query time equals the overall progress; empty key times ask
// for even spacing.
std::shared_ptr<KeyframeAnimation> keyframes(std::vector<double> values,
                                             std::vector<double> keyTimes = {}) {
    auto animation = KeyframeAnimation::withKeyPath("bounds.origin.y");
    animation->setValues(std::move(values));
    animation->setKeyTimes(std::move(keyTimes));
    animation->setBeginTime(0.0);
    animation->setDuration(1.0);
    return animation;
}

TEST(KeyframeAnimationTest, ValuesBetweenKeyTimes) {
    struct Case {
        const char* name;
        std::vector<double> keyTimes;
        double time;
        double expected;
    };
    const std::vector<double> values{0.0, 10.0, 40.0};
    // With keys {0, 0.25, 1}, 0.625 lies (0.625 − 0.25) / 0.75 = 0.5 into the second segment, so
    // 10 + 30 · 0.5 = 25. Even spacing puts keys at 0, 0.5, 1, so 0.75 gives 25. Key times of the
    // wrong count, or falling, or above 1 fall back to even spacing. A first key at 0.5 holds the
    // first value before it. Two equal key times are accepted, and 0.6 lies past the last key, so
    // the value is the last one, 40.
    const Case cases[] = {
        {"first key", {0.0, 0.25, 1.0}, 0.0, 0.0},
        {"inside the short first segment", {0.0, 0.25, 1.0}, 0.125, 5.0},
        {"on the middle key", {0.0, 0.25, 1.0}, 0.25, 10.0},
        {"inside the long second segment", {0.0, 0.25, 1.0}, 0.625, 25.0},
        {"evenly spaced when empty", {}, 0.25, 5.0},
        {"evenly spaced when empty, second half", {}, 0.75, 25.0},
        {"evenly spaced when the counts differ", {0.0, 1.0}, 0.25, 5.0},
        {"evenly spaced when not rising", {0.0, 0.8, 0.5}, 0.75, 25.0},
        {"evenly spaced when out of range", {0.0, 0.5, 2.0}, 0.75, 25.0},
        {"held before a late first key", {0.5, 0.75, 1.0}, 0.25, 0.0},
        {"two equal key times jump", {0.0, 0.5, 0.5}, 0.6, 40.0},
    };
    for (const Case& c : cases) {
        // Every case time lies inside [0, 1), so a value is always expected.
        const auto value = keyframes(values, c.keyTimes)->valueAt(c.time, kModel);
        ASSERT_TRUE(value) << c.name;
        EXPECT_NEAR(*value, c.expected, 1e-9) << c.name;
    }
}

TEST(KeyframeAnimationTest, TimingFunctionsPerSegmentOrForAll) {
    const auto fast = std::make_shared<const TimingFunction>(0.0, 0.0, 0.1, 1.0);
    const double paced = fast->valueAt(0.5);
    // Ensures fast is clearly non-linear at 0.5, so the paced and linear results below cannot
    // match by accident.
    ASSERT_GT(paced, 0.6);

    auto perSegment = keyframes({0.0, 10.0, 20.0});
    // Two functions for three values means one per segment; nullptr leaves the first segment
    // linear.
    perSegment->setTimingFunctions({nullptr, fast});
    EXPECT_NEAR(*perSegment->valueAt(0.25, kModel), 5.0, 1e-9);
    EXPECT_NEAR(*perSegment->valueAt(0.75, kModel), 10.0 + 10.0 * paced, 1e-9);

    auto forAll = keyframes({0.0, 10.0, 20.0});
    // A single function paces each segment by its own local progress: 0.25 is half of the first
    // segment, giving 10 · fast(0.5).
    forAll->setTimingFunctions({fast});
    EXPECT_NEAR(*forAll->valueAt(0.25, kModel), 10.0 * paced, 1e-9);
    EXPECT_NEAR(*forAll->valueAt(0.75, kModel), 10.0 + 10.0 * paced, 1e-9);

    // A list that fits neither rule is not guessed at: linear.
    auto mismatched = keyframes({0.0, 10.0, 20.0});
    mismatched->setTimingFunctions({fast, fast, fast});
    EXPECT_NEAR(*mismatched->valueAt(0.25, kModel), 5.0, 1e-9);
}

TEST(KeyframeAnimationTest, FewValuesAndAdditive) {
    // With no values the model value comes back; with one value that value holds throughout.
    EXPECT_EQ(keyframes({})->valueAt(0.5, kModel), kModel);
    EXPECT_EQ(keyframes({7.0})->valueAt(0.5, kModel), 7.0);
    auto additive = keyframes({0.0, 2.0, 0.0});
    additive->setAdditive(true);
    EXPECT_NEAR(*additive->valueAt(0.5, kModel), kModel + 2.0, 1e-9);
    // Values {0, 2, 0} are spaced at 0, 0.5 and 1, so 0.25 is half-way up to 2, giving 1 added to
    // kModel.
    EXPECT_NEAR(*additive->valueAt(0.25, kModel), kModel + 1.0, 1e-9);
}

} // namespace
} // namespace kesh
