/*
 * Writes and reads OTPToken under fixed string keys through the platform's keyed archiver.
 * Encoding writes secret, numDigits, algorithm, uniqueID and type unconditionally, and the
 * optional fields only when present. Algorithm and type go out as their raw texts, and the counter
 * as an unsigned number. Decoding reads the same keys back and reports missing or unknown required
 * entries through failWithReason. It builds the token with the keyed constructor, so the
 * empty-issuer rule of create() is not applied.
 */
#include "common/OTPToken.h"
#include "common/UUID.h"
#include "platform/archive/ArchiveClassNames.h"
#include "platform/archive/DecoderRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

namespace kesh {
namespace {

constexpr std::string_view kSecretKey = "secret";
constexpr std::string_view kIssuerKey = "issuer";
constexpr std::string_view kAccountNameKey = "accountName";
constexpr std::string_view kNumDigitsKey = "numDigits";
constexpr std::string_view kAlgorithmKey = "algorithm";
constexpr std::string_view kUniqueIDKey = "uniqueID";
constexpr std::string_view kTypeKey = "type";
constexpr std::string_view kPeriodKey = "period";
constexpr std::string_view kCounterKey = "counter";
constexpr std::string_view kAccentColorKey = "accentColor";

std::optional<std::string> decodeString(KeyedUnarchiver& coder, std::string_view key) {
    // A missing value, or one that asString cannot read as text, comes back as absent.
    const ArchiveValue value = coder.decodeObjectOfClass(archive_class::string, key);
    if (const std::string* text = value.asString()) {
        return *text;
    }
    return std::nullopt;
}

std::string requiredString(KeyedUnarchiver& coder, std::string_view key) {
    auto text = decodeString(coder, key);
    if (!text) {
        coder.failWithReason("token without \"" + std::string(key) + "\"");
    }
    return std::move(*text);
}

} // namespace

void OTPToken::encodeWithCoder(KeyedArchiver& coder) const {
    coder.encodeObject(ArchiveValue(m_secret), kSecretKey);
    if (m_issuer) {
        coder.encodeObject(ArchiveValue(*m_issuer), kIssuerKey);
    }
    if (m_accountName) {
        coder.encodeObject(ArchiveValue(*m_accountName), kAccountNameKey);
    }
    coder.encodeInteger(m_numDigits, kNumDigitsKey);
    coder.encodeObject(ArchiveValue(std::string(rawValue(m_algorithm))), kAlgorithmKey);
    coder.encodeObject(ArchiveValue(m_uniqueID), kUniqueIDKey);
    coder.encodeObject(ArchiveValue(std::string(rawValue(m_type))), kTypeKey);
    if (m_period) {
        coder.encodeInteger(*m_period, kPeriodKey);
    }
    if (m_counter) {
        // Written as an unsigned number object, the form initWithCoder checks with isInteger and
        // uint64Value.
        coder.encodeObject(ArchiveValue::unsignedInteger(*m_counter), kCounterKey);
    }
    if (m_accentColorString) {
        coder.encodeObject(ArchiveValue(*m_accentColorString), kAccentColorKey);
    }
}

std::shared_ptr<OTPToken> OTPToken::initWithCoder(KeyedUnarchiver& coder) {
    const ArchiveValue secretValue = coder.decodeObjectOfClass(archive_class::data, kSecretKey);
    const Bytes* secret = secretValue.asData();
    if (secret == nullptr) {
        coder.failWithReason("token without \"secret\"");
    }
    auto issuer = decodeString(coder, kIssuerKey);
    auto accountName = decodeString(coder, kAccountNameKey);
    const std::int64_t numDigits = coder.decodeInteger(kNumDigitsKey);
    const std::string algorithmText = requiredString(coder, kAlgorithmKey);
    auto decodedUniqueID = decodeString(coder, kUniqueIDKey);
    // A token archived without a uniqueID gets a fresh random one, so decoding the same archive
    // twice yields two different identities.
    std::string uniqueID = decodedUniqueID ? std::move(*decodedUniqueID) : randomUUIDString();
    // Matching is exact: "sha1" in lower case is unknown and fails the decode.
    const auto algorithm = otpAlgorithmFromRawValue(algorithmText);
    if (!algorithm) {
        coder.failWithReason("token with unknown algorithm \"" + algorithmText + "\"");
    }
    const std::string typeText = requiredString(coder, kTypeKey);
    const auto type = otpTokenTypeFromRawValue(typeText);
    if (!type) {
        coder.failWithReason("token with unknown type \"" + typeText + "\"");
    }

    std::optional<std::uint64_t> counter;
    if (coder.containsValueForKey(kCounterKey)) {
        const ArchiveValue value = coder.decodeObjectOfClass(archive_class::number, kCounterKey);
        const ArchiveNumber* number = value.asNumber();
        // A value that is not a number, a non-integer such as 1.5, or one for which uint64Value
        // gives no value each leaves counter empty and fails the decode. A counter key absent
        // altogether is accepted.
        counter = number != nullptr && number->isInteger() ? number->uint64Value() : std::nullopt;
        if (!counter) {
            coder.failWithReason("token whose \"counter\" is not an unsigned integer number");
        }
    }
    std::optional<std::int64_t> period;
    // Presence is checked first, so an absent period stays absent rather than taking whatever
    // decodeInteger returns for a missing key.
    if (coder.containsValueForKey(kPeriodKey)) {
        period = coder.decodeInteger(kPeriodKey);
    }
    auto accentColorString = decodeString(coder, kAccentColorKey);

    // The keyed constructor keeps the issuer exactly as stored, so an empty archived issuer stays
    // present and empty.
    return std::make_shared<OTPToken>(ConstructionKey{}, std::move(uniqueID), *type, *secret,
                                      std::move(issuer), std::move(accountName), numDigits,
                                      *algorithm, period, counter, std::move(accentColorString));
}

void OTPToken::registerDecoder(DecoderRegistry& registry) {
    // Registered under archivedClassName, the same name archiveClassName() writes, so encoded
    // tokens decode through this path.
    registry.add(archivedClassName, [](KeyedUnarchiver& coder) { return initWithCoder(coder); });
}

} // namespace kesh
