#pragma once

#include "common/Token.h"
#include "platform/memory/Bytes.h"

#include <memory>
#include <string>

namespace kesh {

class OTPToken;

// A token with its identity in the synced list.
class TokenRecord {
public:
    TokenRecord(std::string recordID, Token token)
        : m_recordID(std::move(recordID))
        , m_token(std::move(token)) {}

    const std::string& recordID() const { return m_recordID; }
    const Token& token() const { return m_token; }

    // keepIdentity: the token's uniqueID is recordID; otherwise a fresh random UUID.
    std::shared_ptr<OTPToken> toOTPToken(bool keepIdentity = true) const;
    // The record's content as one byte string; not meant to be parsed back.
    Bytes toData() const;

    bool operator==(const TokenRecord&) const = default;

private:
    std::string m_recordID;
    Token m_token;
};

} // namespace kesh
