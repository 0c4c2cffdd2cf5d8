/*
 * Builds the two TokenType cases and reads their numbers back out of the variant, giving absent
 * when the other case is held. description prints the case name with its number, so totp(30) gives
 * "totp(period: 30)".
 */
#include "common/TokenType.h"

namespace kesh {

TokenType TokenType::totp(std::int64_t period) {
    return TokenType(Totp{period});
}

TokenType TokenType::hotp(std::uint64_t counter) {
    return TokenType(Hotp{counter});
}

std::optional<std::int64_t> TokenType::period() const {
    if (const auto* totp = std::get_if<Totp>(&m_value)) {
        return totp->period;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> TokenType::counter() const {
    if (const auto* hotp = std::get_if<Hotp>(&m_value)) {
        return hotp->counter;
    }
    return std::nullopt;
}

std::string TokenType::description() const {
    if (const auto* totp = std::get_if<Totp>(&m_value)) {
        return std::string(totpName) + "(period: " + std::to_string(totp->period) + ")";
    }
    // A value that is not Totp must be Hotp, the variant's only other alternative.
    return std::string(hotpName) + "(counter: " + std::to_string(std::get<Hotp>(m_value).counter) +
           ")";
}

} // namespace kesh
