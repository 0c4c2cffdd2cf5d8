/*
 * Converts colors between RGBA components, HSBA values and hexadecimal text, with every component
 * a double from 0 to 1. Inputs are clamped, and NaN is read as 0. Hex parsing removes "#" wherever
 * it stands and accepts 3, 4, 6 or 8 digits. hexString writes 8 digits in red, green, blue, alpha
 * order.
 */
#include "common/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kesh {

namespace {

// NaN would make the integer conversions below undefined; treat it as 0.
double clampUnit(double value) {
    if (std::isnan(value)) {
        return 0.0;
    }
    return std::clamp(value, 0.0, 1.0);
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads the leading hex digits of a field, 0 when there are none. Fields are at most two
// digits, so no overflow is possible.
double readField(std::string_view field) {
    unsigned value = 0;
    for (char c : field) {
        int digit = hexDigitValue(c);
        if (digit < 0) {
            // Stops at the first non-hex character and keeps what was read: "G0" reads 0 and "AG"
            // reads 0x0A, giving 10/255.
            break;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value / 255.0;
}

double readSingleDigitField(char digit) {
    // A one-digit field stands for that digit repeated: "8" reads as 0x88 = 136/255 and "F" as
    // 1.0.
    const char doubled[2] = {digit, digit};
    return readField(std::string_view(doubled, 2));
}

unsigned componentByte(double component) {
    // Truncates rather than rounds: 0.5 gives 127.5 and then 127.
    return static_cast<unsigned>(clampUnit(component) * 255.0);
}

} // namespace

Color Color::fromHSBA(double hue, double saturation, double brightness, double alpha) {
    const double s = clampUnit(saturation);
    const double v = clampUnit(brightness);
    const double a = clampUnit(alpha);
    // A hue of 1 is the same angle as 0.
    double sector = clampUnit(hue) * 6.0;
    // Only a clamped hue of exactly 1.0 reaches 6; mapping it to 0 keeps i within 0 to 5.
    if (sector >= 6.0) {
        sector = 0.0;
    }
    // i picks the sixth of the hue circle and f the place within it; for appGreen, hue 0.4 gives
    // sector 2.4, so i = 2 and f = 0.4, and with s 0.6 and v 0.8 the result is (0.32, 0.8, 0.512).
    const int i = static_cast<int>(sector);
    const double f = sector - i;
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * f);
    const double t = v * (1.0 - s * (1.0 - f));
    switch (i) {
    case 0:
        return {v, t, p, a};
    case 1:
        return {q, v, p, a};
    case 2:
        return {p, v, t, a};
    case 3:
        return {p, q, v, a};
    case 4:
        return {t, p, v, a};
    default:
        return {v, p, q, a};
    }
}

Color Color::fromHexString(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    // Every character but "#" is kept, with lower-case ASCII letters raised so hexDigitValue only
    // needs 'A' to 'F'.
    for (char c : text) {
        if (c == '#') {
            continue;
        }
        // ASCII only: the result must not depend on the process locale.
        digits.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }

    const std::string_view d = digits;
    switch (d.size()) {
    case 3:
        return {readSingleDigitField(d[0]), readSingleDigitField(d[1]), readSingleDigitField(d[2]),
                1.0};
    case 4:
        return {readSingleDigitField(d[0]), readSingleDigitField(d[1]), readSingleDigitField(d[2]),
                readSingleDigitField(d[3])};
    case 6:
        return {readField(d.substr(0, 2)), readField(d.substr(2, 2)), readField(d.substr(4, 2)),
                1.0};
    case 8:
        return {readField(d.substr(0, 2)), readField(d.substr(2, 2)), readField(d.substr(4, 2)),
                readField(d.substr(6, 2))};
    // Any other digit count, empty text included, gives transparent black.
    default:
        return {0.0, 0.0, 0.0, 0.0};
    }
}

Color Color::appGreen() {
    return fromHSBA(0.4, 0.6, 0.8, 1.0);
}

Color Color::appRed() {
    return fromHSBA(0.01, 0.7, 0.7, 1.0);
}

std::string Color::hexString() const {
    // Eight hex digits and the terminating NUL fill the 9 bytes exactly.
    char buffer[9];
    std::snprintf(buffer, sizeof buffer, "%02X%02X%02X%02X", componentByte(m_red),
                  componentByte(m_green), componentByte(m_blue), componentByte(m_alpha));
    return buffer;
}

std::array<double, 4> Color::hsbaComponents() const {
    const double r = m_red;
    const double g = m_green;
    const double b = m_blue;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;

    // Black gets saturation 0, and grays (delta 0) keep hue 0.
    const double saturation = max > 0.0 ? delta / max : 0.0;
    double hue = 0.0;
    if (delta > 0.0) {
        if (max == r) {
            hue = (g - b) / delta;
            if (hue < 0.0) {
                hue += 6.0;
            }
        } else if (max == g) {
            hue = (b - r) / delta + 2.0;
        } else {
            hue = (r - g) / delta + 4.0;
        }
        // Scales the 0 to 6 sector value to 0 to 1: pure red (1, 0, 0) gives 0, and pure blue (0,
        // 0, 1) gives (0 - 0)/1 + 4 = 4, then 4/6, about 0.667.
        hue /= 6.0;
    }
    // Brightness is the largest of the three components.
    return {hue, saturation, max, m_alpha};
}

} // namespace kesh
