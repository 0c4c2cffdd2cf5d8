#pragma once

#include "common/OTPTokenType.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kesh {

// The token's algorithm family with the number it needs: a period for TOTP, a counter for HOTP.
class TokenType {
public:
    static constexpr std::string_view totpName = "totp";
    static constexpr std::string_view hotpName = "hotp";

    static TokenType totp(std::int64_t period);
    static TokenType hotp(std::uint64_t counter);

    bool isTOTP() const { return std::holds_alternative<Totp>(m_value); }
    bool isHOTP() const { return std::holds_alternative<Hotp>(m_value); }
    // "totp" or "hotp".
    std::string_view name() const { return isTOTP() ? totpName : hotpName; }
    OTPTokenType otpTokenType() const { return isTOTP() ? OTPTokenType::totp : OTPTokenType::hotp; }

    // The carried number of the matching case, absent for the other case.
    std::optional<std::int64_t> period() const;
    std::optional<std::uint64_t> counter() const;

    // "totp(period: 30)" or "hotp(counter: 7)".
    std::string description() const;

    bool operator==(const TokenType&) const = default;

private:
    struct Totp {
        std::int64_t period;
        bool operator==(const Totp&) const = default;
    };
    struct Hotp {
        std::uint64_t counter;
        bool operator==(const Hotp&) const = default;
    };
    explicit TokenType(std::variant<Totp, Hotp> value)
        : m_value(value) {}

    std::variant<Totp, Hotp> m_value;
};

} // namespace kesh
