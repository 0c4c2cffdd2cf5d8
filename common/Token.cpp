/*
 * Implements the Token value. The constructor turns present but empty issuer and account names
 * into absent ones, and keeps an accent colour only as hex text, which accentColor parses back on
 * each call. The period and counter setters change the number only when the case already matches,
 * so they never switch TOTP to HOTP. Equality and hashValue both go through the parsed colour, and
 * hashValue folds every field into one wrapping 64-bit value.
 */
#include "common/Token.h"

#include "common/Localization.h"

#include <functional>

namespace kesh {

namespace {

// Maps "" to absent; absent text and non-empty text pass through unchanged.
std::optional<std::string> absentWhenEmpty(std::optional<std::string> text) {
    if (text && text->empty()) {
        return std::nullopt;
    }
    return text;
}

std::uint64_t stringHash(std::string_view text) {
    return static_cast<std::uint64_t>(
        static_cast<std::int64_t>(std::hash<std::string_view>{}(text)));
}

std::uint64_t optionalStringHash(const std::optional<std::string>& text) {
    return text ? stringHash(*text) : 0;
}

} // namespace

Token::Token(Bytes secret, std::optional<std::string> issuer,
             std::optional<std::string> accountName, std::int64_t numDigits,
             TokenAlgorithm algorithm, TokenType type, std::optional<Color> accentColor)
    : m_secret(std::move(secret))
    , m_issuer(absentWhenEmpty(std::move(issuer)))
    , m_accountName(absentWhenEmpty(std::move(accountName)))
    , m_numDigits(numDigits)
    , m_algorithm(algorithm)
    , m_type(type) {
    if (accentColor) {
        m_accentColorString = accentColor->hexString();
    }
}

void Token::setPeriod(std::optional<std::int64_t> period) {
    if (period && m_type.isTOTP()) {
        m_type = TokenType::totp(*period);
    }
}

void Token::setCounter(std::optional<std::uint64_t> counter) {
    if (counter && m_type.isHOTP()) {
        m_type = TokenType::hotp(*counter);
    }
}

std::optional<Color> Token::accentColor() const {
    if (!m_accentColorString) {
        return std::nullopt;
    }
    return Color::fromHexString(*m_accentColorString);
}

std::string Token::standardizedIssuer() const {
    if (m_issuer && !m_issuer->empty()) {
        return *m_issuer;
    }
    return localizedString("My Account");
}

bool Token::operator==(const Token& other) const {
    return m_secret == other.m_secret && m_issuer == other.m_issuer &&
           m_accountName == other.m_accountName && m_numDigits == other.m_numDigits &&
           m_algorithm == other.m_algorithm && m_type == other.m_type &&
           accentColor() == other.accentColor();
}

// With an empty secret the loop does nothing, so h is 17 * 23 = 391 before the issuer is added.
std::int64_t Token::hashValue() const {
    // Unsigned arithmetic gives the wrapping behaviour without signed overflow.
    constexpr std::uint64_t multiplier = 23;
    std::uint64_t h = 17;
    for (std::uint8_t byte : m_secret) {
        // Each byte is sign-extended through int8_t, so 0xFF adds 2^64 - 1, which acts as -1 in
        // the wrapping sum.
        h = h * multiplier + static_cast<std::uint64_t>(static_cast<std::int8_t>(byte));
    }
    h *= multiplier;
    h = (h + optionalStringHash(m_issuer)) * multiplier;
    h = (h + optionalStringHash(m_accountName)) * multiplier;
    h = (h + static_cast<std::uint64_t>(m_numDigits)) * multiplier;
    h = (h + static_cast<std::uint64_t>(m_algorithm)) * multiplier;
    // Only the case enters the hash, 2 for TOTP and 1 for HOTP. Tokens that differ only in period
    // or counter hash alike but still compare unequal.
    h = (h + (m_type.isTOTP() ? 2u : 1u)) * multiplier;
    if (auto color = accentColor()) {
        h += stringHash(color->hexString());
    }
    return static_cast<std::int64_t>(h);
}

} // namespace kesh
