#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kesh {

// A colour in calibrated RGB: four components from 0 to 1.
class Color {
public:
    constexpr Color(double red, double green, double blue, double alpha)
        : m_red(red)
        , m_green(green)
        , m_blue(blue)
        , m_alpha(alpha) {}

    // Standard HSB-to-RGB conversion; components from 0 to 1.
    static Color fromHSBA(double hue, double saturation, double brightness, double alpha);
    // Accent colour text: 3, 4, 6 or 8 hex digits after every "#" is removed, either case.
    // Any other length reads as transparent black; unreadable fields as 0.
    static Color fromHexString(std::string_view text);

    static Color appGreen();
    static Color appRed();

    // Eight upper-case hex digits: red, green, blue, alpha, each component x 255 truncated.
    std::string hexString() const;
    std::array<double, 4> rgbaComponents() const { return {m_red, m_green, m_blue, m_alpha}; }
    std::array<double, 4> hsbaComponents() const;

    double red() const { return m_red; }
    double green() const { return m_green; }
    double blue() const { return m_blue; }
    double alpha() const { return m_alpha; }

    bool operator==(const Color&) const = default;

private:
    double m_red;
    double m_green;
    double m_blue;
    double m_alpha;
};

} // namespace kesh
