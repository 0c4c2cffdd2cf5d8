#pragma once

#include "common/Color.h"
#include "common/OTPAlgorithm.h"
#include "common/OTPTokenType.h"
#include "platform/archive/ArchivableObject.h"
#include "platform/memory/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kesh {

class DecoderRegistry;
class KeyedUnarchiver;
class TokenRecord;

// The archivable, shared form of a token: what the synced list decodes into. Period and counter
// are two independent optional fields beside the type. Made only through create().
class OTPToken : public ArchivableObject, public std::enable_shared_from_this<OTPToken> {
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    // Archives name the class by this module-qualified name.
    static constexpr const char* archivedClassName = "varnokCommon.OTPToken";

    // A present but empty issuer is stored as absent; an empty account name stays.
    static std::shared_ptr<OTPToken>
    create(std::string uniqueID, OTPTokenType type, Bytes secret, std::optional<std::string> issuer,
           std::optional<std::string> accountName, std::int64_t numDigits, OTPAlgorithm algorithm,
           std::optional<std::int64_t> period, std::optional<std::uint64_t> counter,
           std::optional<Color> accentColor);

    // Stores every field as given, without the empty-issuer rule: what an archive holds.
    OTPToken(ConstructionKey, std::string uniqueID, OTPTokenType type, Bytes secret,
             std::optional<std::string> issuer, std::optional<std::string> accountName,
             std::int64_t numDigits, OTPAlgorithm algorithm, std::optional<std::int64_t> period,
             std::optional<std::uint64_t> counter, std::optional<std::string> accentColorString);
    OTPToken() = delete;

    const Bytes& secret() const { return m_secret; }
    void setSecret(Bytes secret) { m_secret = std::move(secret); }
    const std::optional<std::string>& issuer() const { return m_issuer; }
    void setIssuer(std::optional<std::string> issuer) { m_issuer = std::move(issuer); }
    const std::optional<std::string>& accountName() const { return m_accountName; }
    void setAccountName(std::optional<std::string> name) { m_accountName = std::move(name); }
    std::int64_t numDigits() const { return m_numDigits; }
    void setNumDigits(std::int64_t numDigits) { m_numDigits = numDigits; }
    OTPAlgorithm algorithm() const { return m_algorithm; }
    void setAlgorithm(OTPAlgorithm algorithm) { m_algorithm = algorithm; }
    const std::string& uniqueID() const { return m_uniqueID; }
    OTPTokenType type() const { return m_type; }
    void setType(OTPTokenType type) { m_type = type; }
    std::optional<std::uint64_t> counter() const { return m_counter; }
    void setCounter(std::optional<std::uint64_t> counter) { m_counter = counter; }
    std::optional<std::int64_t> period() const { return m_period; }
    void setPeriod(std::optional<std::int64_t> period) { m_period = period; }

    std::optional<Color> accentColor() const;
    static constexpr bool supportsSecureCoding = true;

    // keepIdentity: recordID is uniqueID; otherwise a fresh random UUID. Absent when the field
    // the type needs (period for TOTP, counter for HOTP) is missing.
    std::optional<TokenRecord> toTokenRecord(bool keepIdentity = true) const;

    // Same content and same uniqueID, colour text normalised.
    std::shared_ptr<OTPToken> copy() const;
    // All fields, uniqueID included.
    bool isEqual(const OTPToken& other) const;
    // The string hash of uniqueID.
    std::size_t hash() const;
    std::string description() const;

    // Keyed archiving under fixed keys.
    std::string archiveClassName() const override { return archivedClassName; }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    // Reads a token; fails the decode (ArchiveError) when "secret", "algorithm" or "type" is
    // missing, a text is unknown, or a "counter" entry is not an unsigned integer number.
    static std::shared_ptr<OTPToken> initWithCoder(KeyedUnarchiver& coder);
    // Lets an unarchive call decode tokens.
    static void registerDecoder(DecoderRegistry& registry);

private:
    Bytes m_secret;
    std::optional<std::string> m_issuer;
    std::optional<std::string> m_accountName;
    std::int64_t m_numDigits;
    OTPAlgorithm m_algorithm;
    std::string m_uniqueID;
    OTPTokenType m_type;
    std::optional<std::uint64_t> m_counter;
    std::optional<std::int64_t> m_period;
    std::optional<std::string> m_accentColorString;
};

} // namespace kesh
