#pragma once

#include "common/Color.h"
#include "common/TokenAlgorithm.h"
#include "common/TokenType.h"
#include "common/URLReadFailure.h"
#include "platform/memory/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kesh {

// One two-factor account as a plain value: secret, labels and algorithm parameters.
class Token {
public:
    // An issuer or account name that is present but empty is stored as absent.
    Token(Bytes secret, std::optional<std::string> issuer, std::optional<std::string> accountName,
          std::int64_t numDigits, TokenAlgorithm algorithm, TokenType type,
          std::optional<Color> accentColor = std::nullopt);

    const Bytes& secret() const { return m_secret; }
    const std::optional<std::string>& issuer() const { return m_issuer; }
    const std::optional<std::string>& accountName() const { return m_accountName; }
    std::int64_t numDigits() const { return m_numDigits; }
    TokenAlgorithm algorithm() const { return m_algorithm; }
    const TokenType& type() const { return m_type; }
    const std::optional<std::string>& accentColorString() const { return m_accentColorString; }

    // The carried period of a TOTP token. Setting replaces it only on a TOTP token and only
    // with a number; anything else changes nothing.
    std::optional<std::int64_t> period() const { return m_type.period(); }
    void setPeriod(std::optional<std::int64_t> period);
    // The carried counter of an HOTP token; set like the period.
    std::optional<std::uint64_t> counter() const { return m_type.counter(); }
    void setCounter(std::optional<std::uint64_t> counter);

    std::optional<Color> accentColor() const;
    // The issuer when present and not empty, else the localized "My Account".
    std::string standardizedIssuer() const;

    // The code for a time in seconds since 1970 (now when absent).
    std::string getCode(std::optional<double> time = std::nullopt) const;

    // otpauth URLs.
    std::string toURLString() const;
    static std::optional<Token> tokenFromURLString(std::string_view text);
    // The same, saying why when the text does not read as a token.
    static std::optional<Token> tokenFromURLString(std::string_view text, URLReadFailure* failure);

    // Accent colours compare as colours, so "ff0000" equals "FF0000FF".
    bool operator==(const Token& other) const;
    // Wrapping 64-bit arithmetic with multiplier 23 over the fields.
    std::int64_t hashValue() const;

private:
    Bytes m_secret;
    std::optional<std::string> m_issuer;
    std::optional<std::string> m_accountName;
    std::int64_t m_numDigits;
    TokenAlgorithm m_algorithm;
    TokenType m_type;
    std::optional<std::string> m_accentColorString;
};

} // namespace kesh

template <>
struct std::hash<kesh::Token> {
    std::size_t operator()(const kesh::Token& token) const noexcept {
        return static_cast<std::size_t>(token.hashValue());
    }
};
