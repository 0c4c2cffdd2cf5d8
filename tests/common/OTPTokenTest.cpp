/*
 * Unit tests for OTPToken, the mutable token built by OTPToken::create and reached through a
 * shared_ptr, and for its conversion into TokenRecord. makeToken builds one fixed TOTP token, and
 * each test changes it through setters before checking toTokenRecord, isEqual, hash, copy or
 * description. toTokenRecord() keeps the uniqueID as the recordID, while toTokenRecord(false)
 * makes a new uppercase version-4 UUID on every call. If the period or counter that the chosen
 * type needs is missing, no record comes back. isEqual compares every field, including the accent
 * color.
 */
#include "common/OTPToken.h"

#include "common/TokenRecord.h"

#include <functional>
#include <gtest/gtest.h>
#include <regex>

namespace kesh {
namespace {

// Fixed TOTP token: a three-byte secret, 6 digits, SHA-1, period 30, no counter and accent color
// "f00". Only the uniqueID varies, so two calls with the same ID give equal tokens.
std::shared_ptr<OTPToken> makeToken(std::string uniqueID = "ID-1") {
    return OTPToken::create(std::move(uniqueID), OTPTokenType::totp, Bytes{1, 2, 3}, "Issuer",
                            "alice", 6, OTPAlgorithm::sha1, 30, std::nullopt,
                            Color::fromHexString("f00"));
}

// Accepts only uppercase hex in the 8-4-4-4-12 layout, with version digit 4 and a variant digit of
// 8, 9, A or B. regex_match must cover the whole text, so lowercase hex or any surrounding text
// fails.
bool isCanonicalUUID(const std::string& text) {
    // The pattern is static, so it is compiled once and reused by every call.
    static const std::regex pattern(
        "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    return std::regex_match(text, pattern);
}

TEST(OTPTokenTest, CreateDropsOnlyAnEmptyIssuer) {
    const auto token = OTPToken::create("U", OTPTokenType::hotp, Bytes{9}, "", "", 8,
                                        OTPAlgorithm::sha512, std::nullopt, 4, std::nullopt);
    EXPECT_FALSE(token->issuer());
    // Unlike the issuer, an empty account name stays present as an empty string on OTPToken.
    EXPECT_EQ(token->accountName(), "");
    EXPECT_FALSE(token->accentColor());

    const auto colored = makeToken();
    EXPECT_EQ(colored->issuer(), "Issuer");
    // The short form "f00" expands to full red with alpha 1.
    EXPECT_EQ(colored->accentColor(), Color(1, 0, 0, 1));
    EXPECT_EQ(colored->uniqueID(), "ID-1");
}

TEST(OTPTokenTest, ToTokenRecordKeepsOrRenewsIdentity) {
    const auto token = makeToken();
    // With the default argument the identity is kept, so the recordID equals the uniqueID.
    const auto kept = token->toTokenRecord();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->recordID(), "ID-1");
    // The separate type and period fields fold into TokenType::totp(30), and the OTP enums map to
    // their Token counterparts.
    EXPECT_EQ(kept->token(), Token(Bytes{1, 2, 3}, "Issuer", "alice", 6, TokenAlgorithm::sha1,
                                   TokenType::totp(30), Color(1, 0, 0, 1)));

    // Passing false asks for a new identity, so two calls must give two different IDs.
    const auto first = token->toTokenRecord(false);
    const auto second = token->toTokenRecord(false);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(isCanonicalUUID(first->recordID())) << first->recordID();
    EXPECT_TRUE(isCanonicalUUID(second->recordID())) << second->recordID();
    EXPECT_NE(first->recordID(), second->recordID());
    EXPECT_EQ(first->token(), kept->token());
    // toOTPToken(true) carries the record's ID back, so the new identity survives the return trip.
    EXPECT_EQ(first->toOTPToken(true)->uniqueID(), first->recordID());
    EXPECT_EQ(second->toOTPToken(true)->uniqueID(), second->recordID());
}

TEST(OTPTokenTest, ToTokenRecordTakesOnlyTheNumberTheTypeNeeds) {
    const auto token = makeToken();
    // A counter on a TOTP token is ignored; only the period goes into the type.
    token->setCounter(99);
    EXPECT_EQ(token->toTokenRecord()->token().type(), TokenType::totp(30));

    // After switching to HOTP, the stored counter 99 is used and the period 30 is ignored.
    token->setType(OTPTokenType::hotp);
    EXPECT_EQ(token->toTokenRecord()->token().type(), TokenType::hotp(99));

    // Without the number its type needs a token has no value form.
    token->setCounter(std::nullopt);
    EXPECT_FALSE(token->toTokenRecord());
    token->setType(OTPTokenType::totp);
    token->setPeriod(std::nullopt);
    // The fresh-identity path refuses a token that lacks the number its type needs.
    EXPECT_FALSE(token->toTokenRecord(false));
}

TEST(OTPTokenTest, EmptyAccountNameIsDroppedOnTheWayToToken) {
    const auto token = OTPToken::create("U", OTPTokenType::totp, Bytes{1}, "I", "", 6,
                                        OTPAlgorithm::sha1, 30, std::nullopt, std::nullopt);
    // OTPToken holds the empty account name, but Token stores it as absent.
    EXPECT_FALSE(token->toTokenRecord()->token().accountName());
}

TEST(OTPTokenTest, EqualityComparesEveryField) {
    const auto base = makeToken();
    EXPECT_TRUE(base->isEqual(*makeToken()));
    EXPECT_EQ(base->hash(), makeToken()->hash());

    // Each change alters exactly one field of makeToken's values: a shorter secret, a changed last
    // byte, a different issuer or account, digits, algorithm, type, counter or period.
    const std::function<void(OTPToken&)> changes[] = {
        [](OTPToken& t) {
            t.setSecret(Bytes{1, 2});
        },
        [](OTPToken& t) {
            t.setSecret(Bytes{1, 2, 4});
        },
        [](OTPToken& t) { t.setIssuer(std::nullopt); },
        [](OTPToken& t) { t.setIssuer(""); },
        [](OTPToken& t) { t.setAccountName(std::nullopt); },
        [](OTPToken& t) { t.setAccountName(""); },
        [](OTPToken& t) { t.setNumDigits(8); },
        [](OTPToken& t) { t.setAlgorithm(OTPAlgorithm::md5); },
        [](OTPToken& t) { t.setType(OTPTokenType::hotp); },
        [](OTPToken& t) { t.setCounter(0); },
        [](OTPToken& t) { t.setPeriod(std::nullopt); },
        [](OTPToken& t) { t.setPeriod(31); },
    };
    // Every change is applied to a new token so the changes never add up, and both argument orders
    // are checked for symmetry.
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        const auto changed = makeToken();
        changes[i](*changed);
        EXPECT_FALSE(base->isEqual(*changed)) << "change " << i;
        EXPECT_FALSE(changed->isEqual(*base)) << "change " << i;
    }

    // Same fields as makeToken but with no accent color, so only the color differs.
    const auto otherColor =
        OTPToken::create("ID-1", OTPTokenType::totp, Bytes{1, 2, 3}, "Issuer", "alice", 6,
                         OTPAlgorithm::sha1, 30, std::nullopt, std::nullopt);
    EXPECT_FALSE(base->isEqual(*otherColor));
}

TEST(OTPTokenTest, IdentityDecidesEqualityAndHash) {
    const auto a = makeToken("ID-A");
    const auto b = makeToken("ID-B");
    EXPECT_FALSE(a->isEqual(*b));
    EXPECT_NE(a->hash(), b->hash());

    // The hash depends on the identity alone, so it survives edits.
    const auto edited = makeToken("ID-A");
    edited->setSecret(Bytes{7});
    edited->setNumDigits(9);
    // The hash is unchanged even though isEqual would now fail. This is consistent with equality
    // only because equal tokens share an ID.
    EXPECT_EQ(edited->hash(), a->hash());
}

TEST(OTPTokenTest, CopyIsEqualAndIndependent) {
    const auto original = makeToken();
    // A counter is set so that the copy must also carry a field that is not a default.
    original->setCounter(5);
    const auto copy = original->copy();
    // copy returns a new object, not a second pointer to the same one.
    EXPECT_NE(copy.get(), original.get());
    EXPECT_TRUE(copy->isEqual(*original));
    EXPECT_EQ(copy->uniqueID(), original->uniqueID());

    // Editing the copy must leave the original's secret and issuer untouched.
    copy->setSecret(Bytes{0});
    copy->setIssuer("Other");
    EXPECT_EQ(original->secret(), (Bytes{1, 2, 3}));
    EXPECT_EQ(original->issuer(), "Issuer");
}

TEST(OTPTokenTest, DescriptionShowsTheSecretsLengthOnly) {
    // The secret is 20 bytes of 0x41. The accent color's 0.5 red channel is 127.5 of 255, and it
    // prints as 7F.
    const auto full = OTPToken::create("ABC", OTPTokenType::hotp, Bytes(20, 0x41), "Iss", "acc", 6,
                                       OTPAlgorithm::sha256, 30, 5, Color(0.5, 0, 1, 1));
    // The layout is the uniqueID followed by a colon, then one "Name:value" line per field. The
    // secret appears only as its byte count, optional numbers as "Optional(n)", and the color as
    // eight uppercase RGBA hex digits.
    EXPECT_EQ(full->description(), "ABC:\n"
                                   "Type:hotp\n"
                                   "Secret:20 bytes\n"
                                   "Issuer:Iss\n"
                                   "Account Name:acc\n"
                                   "Num Digits:6\n"
                                   "Algorithm:sha256\n"
                                   "Counter:Optional(5)\n"
                                   "Period:Optional(30)\n"
                                   "Accent color:7F00FFFF");

    // An empty uniqueID and negative digits are accepted. Absent labels and color print as
    // "(None)", and absent numbers print as "nil".
    const auto bare =
        OTPToken::create("", OTPTokenType::totp, Bytes{}, std::nullopt, std::nullopt, -1,
                         OTPAlgorithm::md5, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(bare->description(), ":\n"
                                   "Type:totp\n"
                                   "Secret:0 bytes\n"
                                   "Issuer:(None)\n"
                                   "Account Name:(None)\n"
                                   "Num Digits:-1\n"
                                   "Algorithm:md5\n"
                                   "Counter:nil\n"
                                   "Period:nil\n"
                                   "Accent color:(None)");
}

} // namespace
} // namespace kesh
