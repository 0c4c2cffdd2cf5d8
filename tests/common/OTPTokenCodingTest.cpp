/*
 * Exercises OTPToken's archive encoding and decoding. Tokens are archived with
 * archivedDataWithRootObject and read back through unarchive, with a fresh registry that holds
 * OTPToken's decoder and a set of allowed class names. HandMadeToken writes whatever fields a test
 * supplies under the token's class name. That lets tests build archives a real token would never
 * produce and find out which keys decoding requires, which it reads as absent, and which wrong
 * value kinds make it throw ArchiveError.
 */
#include "common/OTPToken.h"
#include "platform/archive/ArchiveClassNames.h"
#include "platform/archive/ArchiveError.h"
#include "platform/archive/DecoderRegistry.h"
#include "platform/archive/KeyedArchive.h"
#include "platform/archive/KeyedArchiver.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace kesh;

namespace {

// The class names unarchive will accept. NSArray is needed for the token list, and the token's own
// name must be present, as the final test shows.
const ClassNameSet kAllowed{"NSArray", "NSString", "NSData", "NSNumber",
                            OTPToken::archivedClassName};

// Covers both token types, three algorithms, fields both present and absent, an empty secret and
// an empty string, and extreme numbers such as the std::uint64_t maximum and -1, all of which must
// read back equal.
std::vector<std::shared_ptr<OTPToken>> sampleTokens() {
    return {
        OTPToken::create("5D2C2A6E-2F0B-4E7B-9A53-8D1B1C9E0A11", OTPTokenType::totp,
                         bytesFromString("12345678901234567890"), "ACME Co", "john@example.com", 6,
                         OTPAlgorithm::sha1, 30, std::nullopt, Color::fromHexString("ff0000")),
        OTPToken::create("B7E3B1D4-7F7E-4C55-8E0F-3E2C5A9B6D22", OTPTokenType::hotp,
                         Bytes{0x00, 0xff, 0x80}, std::nullopt, "", 8, OTPAlgorithm::sha512,
                         std::nullopt, std::numeric_limits<std::uint64_t>::max(), std::nullopt),
        OTPToken::create("C0FFEE00-0000-4000-8000-000000000033", OTPTokenType::totp, Bytes{},
                         "Ünïcode ✓", std::nullopt, -1, OTPAlgorithm::md5, 60, 7, std::nullopt),
    };
}

ArchiveValue decodeRoot(const Bytes& bytes) {
    // Each decode builds a new registry, so the result depends only on what registerDecoder adds
    // to it.
    DecoderRegistry registry;
    OTPToken::registerDecoder(registry);
    return unarchive(bytes, kAllowed, registry);
}

// Tests that expect ArchiveError call this and rely on the throw happening inside unarchive.
std::shared_ptr<OTPToken> decodeOne(const Bytes& bytes) {
    return decodeRoot(bytes).objectAs<OTPToken>();
}

// An object that claims to be a token but writes whatever fields a test gives it.
class HandMadeToken : public ArchivableObject {
public:
    explicit HandMadeToken(std::function<void(KeyedArchiver&)> fields)
        : m_fields(std::move(fields)) {}
    // Reporting the token's class name routes the archived object to the token decoder when it is
    // read back.
    std::string archiveClassName() const override { return OTPToken::archivedClassName; }
    void encodeWithCoder(KeyedArchiver& coder) const override { m_fields(coder); }

private:
    std::function<void(KeyedArchiver&)> m_fields;
};

Bytes handMade(std::function<void(KeyedArchiver&)> fields) {
    return archivedDataWithRootObject(
        ArchiveValue(std::make_shared<HandMadeToken>(std::move(fields))));
}

// The three keys that decoding needs, spelled as it accepts them; the "no secret", "no algorithm"
// and "no type" cases each leave one out.
void minimalFields(KeyedArchiver& coder) {
    coder.encodeObject(ArchiveValue(Bytes{1, 2, 3}), "secret");
    coder.encodeObject("SHA256", "algorithm");
    coder.encodeObject("totp", "type");
}

} // namespace

TEST(OTPTokenCoding, TokenListReadsBackEqualAndInOrder) {
    const auto tokens = sampleTokens();
    ArchiveValue::Array elements(tokens.begin(), tokens.end());
    const Bytes archive = archivedDataWithRootObject(ArchiveValue(std::move(elements)));

    const ArchiveValue root = decodeRoot(archive);
    ASSERT_TRUE(root.asArray());
    ASSERT_EQ(root.asArray()->size(), tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto decoded = (*root.asArray())[i].objectAs<OTPToken>();
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(decoded->isEqual(*tokens[i])) << decoded->description() << "\n--\n"
                                                  << tokens[i]->description();
    }
}

TEST(OTPTokenCoding, MissingOptionalKeysReadAsAbsent) {
    const auto token = decodeOne(handMade(minimalFields));
    ASSERT_TRUE(token);
    EXPECT_EQ(token->secret(), (Bytes{1, 2, 3}));
    EXPECT_EQ(token->algorithm(), OTPAlgorithm::sha256);
    EXPECT_EQ(token->type(), OTPTokenType::totp);
    EXPECT_EQ(token->numDigits(), 0);
    EXPECT_FALSE(token->issuer());
    EXPECT_FALSE(token->accountName());
    EXPECT_FALSE(token->period());
    EXPECT_FALSE(token->counter());
    EXPECT_FALSE(token->accentColor());
}

TEST(OTPTokenCoding, MissingUniqueIDGetsAFreshOneEachTime) {
    const Bytes archive = handMade(minimalFields);
    const auto first = decodeOne(archive);
    const auto second = decodeOne(archive);
    ASSERT_TRUE(first && second);
    // 36 characters is the length of a hyphenated UUID string such as the sample identifiers.
    EXPECT_EQ(first->uniqueID().size(), 36u);
    EXPECT_NE(first->uniqueID(), second->uniqueID());
    // Two decodes of the same archive differ only in the generated identifier, so isEqual must
    // take the identifier into account.
    EXPECT_FALSE(first->isEqual(*second));
}

TEST(OTPTokenCoding, IncompleteOrUnknownContentYieldsNoToken) {
    using Fields = std::function<void(KeyedArchiver&)>;
    // Algorithm and type names must match exactly, so "sha1" and "motp" fail. The counter is
    // rejected as a string, an inline integer, a negative number or a fraction, and the period is
    // rejected when stored as an object.
    const std::pair<const char*, Fields> cases[] = {
        {"no secret",
         [](KeyedArchiver& c) {
             c.encodeObject("SHA1", "algorithm");
             c.encodeObject("totp", "type");
         }},
        {"no algorithm",
         [](KeyedArchiver& c) {
             c.encodeObject(ArchiveValue(Bytes{1}), "secret");
             c.encodeObject("totp", "type");
         }},
        {"no type",
         [](KeyedArchiver& c) {
             c.encodeObject(ArchiveValue(Bytes{1}), "secret");
             c.encodeObject("SHA1", "algorithm");
         }},
        {"lower-case algorithm",
         [](KeyedArchiver& c) {
             minimalFields(c);
             c.encodeObject("sha1", "algorithm");
         }},
        {"unknown type",
         [](KeyedArchiver& c) {
             minimalFields(c);
             c.encodeObject("motp", "type");
         }},
        {"secret as a string",
         [](KeyedArchiver& c) {
             minimalFields(c);
             c.encodeObject("c2VjcmV0", "secret");
         }},
        {"counter as a string",
         [](KeyedArchiver& c) {
             minimalFields(c);
             c.encodeObject("5", "counter");
         }},
        {"counter inline",
         [](KeyedArchiver& c) {
             minimalFields(c);
             c.encodeInteger(5, "counter");
         }},
        {"negative counter",
         [](KeyedArchiver& c) {
             minimalFields(c);
             c.encodeObject(ArchiveValue::integer(-1), "counter");
         }},
        {"fractional counter",
         [](KeyedArchiver& c) {
             minimalFields(c);
             c.encodeObject(ArchiveValue::real(1.5), "counter");
         }},
        {"period as an object",
         [](KeyedArchiver& c) {
             minimalFields(c);
             c.encodeObject("30", "period");
         }},
    };
    for (const auto& [name, fields] : cases) {
        const Bytes archive = handMade(fields);
        EXPECT_THROW(decodeOne(archive), ArchiveError) << name;
    }
}

// The archive is a valid token and its decoder is registered, so the throw comes only from the
// token's class name being missing from the allowed set.
TEST(OTPTokenCoding, DecodingRequiresTheTokenClassToBeAllowed) {
    const Bytes archive = archivedDataWithRootObject(ArchiveValue(sampleTokens()[0]));
    DecoderRegistry registry;
    OTPToken::registerDecoder(registry);
    EXPECT_THROW(unarchive(archive, ClassNameSet{"NSString", "NSData", "NSNumber"}, registry),
                 ArchiveError);
}
