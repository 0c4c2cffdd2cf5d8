/*
 * Builds, converts, compares and describes the archivable token. create() applies the empty-issuer
 * rule and turns a Color into its hex text before the keyed constructor stores the fields
 * unchanged. accentColor() parses that text back, so copy() normalises it through one round trip.
 * toTokenRecord() joins the period or counter with the type into a TokenType and wraps a Token in
 * a record. Equality covers every field, while hash() reads uniqueID alone, which keeps equal
 * tokens hashing alike.
 */
#include "common/OTPToken.h"

#include "common/TokenAlgorithm.h"
#include "common/TokenRecord.h"
#include "common/UUID.h"

#include <functional>

namespace kesh {

namespace {

template <typename Integer>
std::string optionalDescription(const std::optional<Integer>& value) {
    // Mirrors an optional's printed form: 30 becomes "Optional(30)", and an absent value becomes
    // "nil".
    return value ? "Optional(" + std::to_string(*value) + ")" : "nil";
}

} // namespace

std::shared_ptr<OTPToken>
OTPToken::create(std::string uniqueID, OTPTokenType type, Bytes secret,
                 std::optional<std::string> issuer, std::optional<std::string> accountName,
                 std::int64_t numDigits, OTPAlgorithm algorithm, std::optional<std::int64_t> period,
                 std::optional<std::uint64_t> counter, std::optional<Color> accentColor) {
    if (issuer && issuer->empty()) {
        issuer.reset();
    }
    std::optional<std::string> accentColorString;
    if (accentColor) {
        // The colour is kept only as its eight-digit hex text, so components are truncated to
        // 1/255 steps: red 0.5 is stored as 7F and reads back as 127/255.
        accentColorString = accentColor->hexString();
    }
    return std::make_shared<OTPToken>(ConstructionKey{}, std::move(uniqueID), type,
                                      std::move(secret), std::move(issuer), std::move(accountName),
                                      numDigits, algorithm, period, counter,
                                      std::move(accentColorString));
}

OTPToken::OTPToken(ConstructionKey, std::string uniqueID, OTPTokenType type, Bytes secret,
                   std::optional<std::string> issuer, std::optional<std::string> accountName,
                   std::int64_t numDigits, OTPAlgorithm algorithm,
                   std::optional<std::int64_t> period, std::optional<std::uint64_t> counter,
                   std::optional<std::string> accentColorString)
    : m_secret(std::move(secret))
    , m_issuer(std::move(issuer))
    , m_accountName(std::move(accountName))
    , m_numDigits(numDigits)
    , m_algorithm(algorithm)
    , m_uniqueID(std::move(uniqueID))
    , m_type(type)
    , m_counter(counter)
    , m_period(period)
    , m_accentColorString(std::move(accentColorString)) {}

std::optional<Color> OTPToken::accentColor() const {
    if (!m_accentColorString) {
        return std::nullopt;
    }
    return Color::fromHexString(*m_accentColorString);
}

std::optional<TokenRecord> OTPToken::toTokenRecord(bool keepIdentity) const {
    std::optional<TokenType> tokenType;
    // Only the field matching the type counts: a TOTP token with a counter but no period still
    // yields no record.
    switch (m_type) {
    case OTPTokenType::totp:
        if (m_period) {
            tokenType = TokenType::totp(*m_period);
        }
        break;
    case OTPTokenType::hotp:
        if (m_counter) {
            tokenType = TokenType::hotp(*m_counter);
        }
        break;
    }
    if (!tokenType) {
        return std::nullopt;
    }
    Token token(m_secret, m_issuer, m_accountName, m_numDigits, tokenAlgorithm(m_algorithm),
                *tokenType, accentColor());
    // Without keepIdentity the record gets a fresh UUID, so the same token converted twice gives
    // two distinct record IDs.
    return TokenRecord(keepIdentity ? m_uniqueID : randomUUIDString(), std::move(token));
}

std::shared_ptr<OTPToken> OTPToken::copy() const {
    // The colour passes through accentColor(), so a stored three-digit text comes back as eight
    // upper-case digits, and the copy may then not be isEqual to this token.
    return create(m_uniqueID, m_type, m_secret, m_issuer, m_accountName, m_numDigits, m_algorithm,
                  m_period, m_counter, accentColor());
}

bool OTPToken::isEqual(const OTPToken& other) const {
    return m_uniqueID == other.m_uniqueID && m_type == other.m_type && m_secret == other.m_secret &&
           m_issuer == other.m_issuer && m_accountName == other.m_accountName &&
           m_numDigits == other.m_numDigits && m_algorithm == other.m_algorithm &&
           m_counter == other.m_counter && m_period == other.m_period &&
           m_accentColorString == other.m_accentColorString;
}

std::size_t OTPToken::hash() const {
    return std::hash<std::string>{}(m_uniqueID);
}

std::string OTPToken::description() const {
    // Only the secret's length: this text ends up in logs.
    std::string text;
    text += m_uniqueID + ":\n";
    text += "Type:" + std::string(rawValue(m_type)) + "\n";
    text += "Secret:" + std::to_string(m_secret.size()) + " bytes\n";
    text += "Issuer:" + m_issuer.value_or("(None)") + "\n";
    text += "Account Name:" + m_accountName.value_or("(None)") + "\n";
    text += "Num Digits:" + std::to_string(m_numDigits) + "\n";
    // Algorithm is printed with the TokenAlgorithm case name rather than the raw text written to
    // archives.
    text += "Algorithm:" + std::string(caseName(tokenAlgorithm(m_algorithm))) + "\n";
    text += "Counter:" + optionalDescription(m_counter) + "\n";
    text += "Period:" + optionalDescription(m_period) + "\n";
    text += "Accent color:" + m_accentColorString.value_or("(None)");
    return text;
}

} // namespace kesh
