/*
 * Turns a TokenRecord into an OTPToken, keeping or replacing its identity, and flattens the record
 * into one byte string. toData appends the fields in a fixed order with no separators or lengths.
 * For example, issuer "ab" with account "c" gives the same bytes as issuer "a" with account "bc".
 */
#include "common/TokenRecord.h"

#include "common/OTPAlgorithm.h"
#include "common/OTPToken.h"
#include "common/UUID.h"

namespace kesh {

namespace {

void append(Bytes& data, std::string_view text) {
    data.insert(data.end(), text.begin(), text.end());
}

} // namespace

std::shared_ptr<OTPToken> TokenRecord::toOTPToken(bool keepIdentity) const {
    const TokenType& type = m_token.type();
    // Period and counter both come from the type, so exactly one of them is present.
    return OTPToken::create(keepIdentity ? m_recordID : randomUUIDString(), type.otpTokenType(),
                            m_token.secret(), m_token.issuer(), m_token.accountName(),
                            m_token.numDigits(), otpAlgorithm(m_token.algorithm()), type.period(),
                            type.counter(), m_token.accentColor());
}

Bytes TokenRecord::toData() const {
    Bytes data(m_token.secret());
    if (m_token.issuer()) {
        append(data, *m_token.issuer());
    }
    if (m_token.accountName()) {
        append(data, *m_token.accountName());
    }
    // Digits beyond 32 bits are outside the model; only the low 32 bits are kept.
    const auto digits = static_cast<std::uint32_t>(m_token.numDigits());
    // Little-endian, so 6 digits append 06 00 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
        data.push_back(static_cast<std::uint8_t>(digits >> shift));
    }
    append(data, caseName(m_token.algorithm()));
    append(data, m_token.type().description());
    append(data, m_recordID);
    if (auto color = m_token.accentColor()) {
        append(data, color->hexString());
    }
    return data;
}

} // namespace kesh
