#include "common/Color.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <limits>

namespace kesh {
namespace {

void expectComponents(const std::array<double, 4>& actual, const std::array<double, 4>& expected,
                      const std::string& context) {
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << context << ", component " << i;
    }
}

TEST(ColorTest, FixedColoursMatchTheirRGBAndHSB) {
    expectComponents(Color::appGreen().rgbaComponents(), {0.32, 0.8, 0.512, 1.0}, "appGreen");
    expectComponents(Color::appRed().rgbaComponents(), {0.7, 0.2394, 0.21, 1.0}, "appRed");
    expectComponents(Color::appGreen().hsbaComponents(), {0.4, 0.6, 0.8, 1.0}, "appGreen");
    expectComponents(Color::appRed().hsbaComponents(), {0.01, 0.7, 0.7, 1.0}, "appRed");
    // Truncation, not rounding: 0.32 x 255 = 81.6 and 0.7 x 255 = 178.5.
    EXPECT_EQ(Color::appGreen().hexString(), "51CC82FF");
    EXPECT_EQ(Color::appRed().hexString(), "B23D35FF");
}

TEST(ColorTest, HSBRoundTripsThroughEverySector) {
    for (double hue :
         {0.0, 0.1, 1.0 / 6, 0.25, 1.0 / 3, 0.45, 0.5, 0.6, 2.0 / 3, 0.75, 5.0 / 6, 0.95}) {
        for (double saturation : {0.25, 1.0}) {
            const Color color = Color::fromHSBA(hue, saturation, 0.9, 0.5);
            expectComponents(color.hsbaComponents(), {hue, saturation, 0.9, 0.5},
                             "hue " + std::to_string(hue));
        }
    }
}

TEST(ColorTest, HSBEdges) {
    // Hue 1 is the same angle as hue 0.
    EXPECT_EQ(Color::fromHSBA(1.0, 1.0, 1.0, 1.0), Color(1, 0, 0, 1));
    // Without saturation or brightness the hue is meaningless and reads as 0.
    expectComponents(Color(0.5, 0.5, 0.5, 1).hsbaComponents(), {0, 0, 0.5, 1}, "grey");
    expectComponents(Color(0, 0, 0, 0).hsbaComponents(), {0, 0, 0, 0}, "black");
    // Out-of-range and NaN input must not escape 0..1.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    expectComponents(Color::fromHSBA(nan, 2.0, -1.0, 5.0).rgbaComponents(), {0, 0, 0, 1},
                     "clamped");
}

TEST(ColorTest, ReadsHexText) {
    const double x88 = 0x88 / 255.0;
    const struct {
        const char* text;
        std::array<double, 4> rgba;
    } cases[] = {
        {"#FF0000", {1, 0, 0, 1}},
        {"ff0000", {1, 0, 0, 1}},
        {"F00", {1, 0, 0, 1}},
        {"FF0000FF", {1, 0, 0, 1}},
        {"F0F8", {1, 0, 1, x88}},
        {"aBc", {0xAA / 255.0, 0xBB / 255.0, 0xCC / 255.0, 1}},
        {"#F#F#0#0#0#0#", {1, 0, 0, 1}},  // every "#" goes, wherever it is
        {"#80", {0, 0, 0, 0}},            // two digits once "#" is removed
        {"12345", {0, 0, 0, 0}},          // five digits
        {"", {0, 0, 0, 0}},               // nothing
        {"FF0000FF00", {0, 0, 0, 0}},     // ten digits
        {"G1FF00", {0, 1, 0, 1}},         // no leading hex digit: 0
        {"1GFF00", {1 / 255.0, 1, 0, 1}}, // the leading digit only
        {"G0F", {0, 0, 1, 1}},            // doubled "GG" reads as 0
        {"-1FF00", {0, 1, 0, 1}},         // no sign
    };
    for (const auto& c : cases) {
        expectComponents(Color::fromHexString(c.text).rgbaComponents(), c.rgba, c.text);
    }
}

TEST(ColorTest, WritesEightUpperCaseDigits) {
    for (const char* text : {"#FF0000", "ff0000", "F00", "FF0000FF"}) {
        EXPECT_EQ(Color::fromHexString(text).hexString(), "FF0000FF") << text;
    }
    EXPECT_EQ(Color::fromHexString("#80").hexString(), "00000000");
    EXPECT_EQ(Color::fromHexString("0a1b2c3d").hexString(), "0A1B2C3D");
    EXPECT_EQ(Color(0.5, 0.5, 0.5, 0.5).hexString(), "7F7F7F7F");

    // Components outside 0..1 must never widen a field beyond two digits.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Color(2.0, -1.0, nan, 1e300).hexString(), "FF0000FF");
    EXPECT_EQ(Color(-0.0, 1.0 - 1e-12, 0.004, 0.0039).hexString(), "00FE0100");
}

TEST(ColorTest, EveryByteSurvivesReadAndWrite) {
    // Reading divides by 255 and writing multiplies and truncates: no byte may lose one.
    for (int value = 0; value < 256; ++value) {
        char text[9];
        std::snprintf(text, sizeof text, "%02X%02X%02X%02X", value, 255 - value, value, value);
        EXPECT_EQ(Color::fromHexString(text).hexString(), text);
    }
}

TEST(ColorTest, EqualityIsComponentEquality) {
    EXPECT_EQ(Color(0.1, 0.2, 0.3, 0.4), Color(0.1, 0.2, 0.3, 0.4));
    EXPECT_NE(Color(0.1, 0.2, 0.3, 0.4), Color(0.1, 0.2, 0.3, 0.5));
    EXPECT_EQ(Color::fromHexString("ff0000"), Color::fromHexString("FF0000FF"));
}

} // namespace
} // namespace kesh
