/*
 * Tests TokenRecord, a recordID paired with a Token. It covers conversion to OTPToken, round trips
 * back through OTPToken::toTokenRecord, equality, and the byte layout of toData. The hex helpers
 * render bytes as lowercase hex, so expected data can be written as readable text plus
 * little-endian integer parts. makeToken fixes the secret 0xDEAD, the labels and SHA-256, and
 * varies the digits, the type and an optional color text.
 */
#include "common/TokenRecord.h"

#include "common/OTPToken.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace kesh {
namespace {

// Two lowercase hex digits per byte, high nibble first; for example, {0xDE, 0xAD} gives "dead".
std::string hex(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Hex of the text's bytes, so UTF-8 text appears as its encoded bytes.
std::string hex(std::string_view text) {
    return hex(bytesFromString(text));
}

Token makeToken(std::int64_t numDigits, TokenType type,
                std::optional<std::string> colorText = std::nullopt) {
    std::optional<Color> color;
    if (colorText) {
        color = Color::fromHexString(*colorText);
    }
    return Token(Bytes{0xDE, 0xAD}, "Iss", "acc", numDigits, TokenAlgorithm::sha256, type, color);
}

TEST(TokenRecordTest, ToOTPTokenKeepsOrRenewsIdentity) {
    const TokenRecord record("REC-1", makeToken(6, TokenType::totp(30)));
    EXPECT_EQ(record.toOTPToken()->uniqueID(), "REC-1");
    // Both the default argument and true keep the record's ID.
    EXPECT_EQ(record.toOTPToken(true)->uniqueID(), "REC-1");

    // Passing false gives a 36-character ID that is new on each call.
    const std::string fresh = record.toOTPToken(false)->uniqueID();
    EXPECT_NE(fresh, "REC-1");
    EXPECT_EQ(fresh.size(), 36u);
    EXPECT_NE(fresh, record.toOTPToken(false)->uniqueID());
}

TEST(TokenRecordTest, ToOTPTokenSplitsTheTypeIntoPeriodOrCounter) {
    // The color text "0f0" parses to Color(0, 1, 0, 1).
    const auto totp = TokenRecord("T", makeToken(8, TokenType::totp(45), "0f0")).toOTPToken();
    EXPECT_EQ(totp->type(), OTPTokenType::totp);
    EXPECT_EQ(totp->period(), 45);
    EXPECT_FALSE(totp->counter());
    EXPECT_EQ(totp->secret(), (Bytes{0xDE, 0xAD}));
    EXPECT_EQ(totp->issuer(), "Iss");
    EXPECT_EQ(totp->accountName(), "acc");
    EXPECT_EQ(totp->numDigits(), 8);
    EXPECT_EQ(totp->algorithm(), OTPAlgorithm::sha256);
    EXPECT_EQ(totp->accentColor(), Color(0, 1, 0, 1));

    const auto hotp = TokenRecord("H", makeToken(6, TokenType::hotp(12))).toOTPToken();
    EXPECT_EQ(hotp->type(), OTPTokenType::hotp);
    EXPECT_EQ(hotp->counter(), 12u);
    EXPECT_FALSE(hotp->period());
    EXPECT_FALSE(hotp->accentColor());
}

TEST(TokenRecordTest, RoundTripThroughOTPTokenKeepsTheRecord) {
    // The records cover the largest counter, an empty secret, absent labels, zero digits and a
    // negative period. Each must survive the round trip unchanged, recordID included, because the
    // default conversions keep identity.
    for (const TokenRecord& record :
         {TokenRecord("A", makeToken(6, TokenType::totp(30), "ff0000")),
          TokenRecord("B", makeToken(7, TokenType::hotp(UINT64_MAX))),
          TokenRecord("C", Token(Bytes{}, std::nullopt, std::nullopt, 0, TokenAlgorithm::md5,
                                 TokenType::totp(-1)))}) {
        const auto back = record.toOTPToken()->toTokenRecord();
        ASSERT_TRUE(back) << record.recordID();
        EXPECT_EQ(*back, record);
    }
    const auto back =
        TokenRecord("A", makeToken(6, TokenType::totp(30), "ff0000")).toOTPToken()->toTokenRecord();
    // A color given as "ff0000" comes back normalised to uppercase with alpha FF appended.
    EXPECT_EQ(back->token().accentColorString(), "FF0000FF");
}

TEST(TokenRecordTest, EqualityNeedsRecordIDAndToken) {
    const Token token = makeToken(6, TokenType::totp(30));
    EXPECT_EQ(TokenRecord("A", token), TokenRecord("A", token));
    EXPECT_NE(TokenRecord("A", token), TokenRecord("B", token));
    // The two tokens differ only in their period.
    EXPECT_NE(TokenRecord("A", token), TokenRecord("A", makeToken(6, TokenType::totp(31))));
}

TEST(TokenRecordTest, DataConcatenatesTheFields) {
    // Data layout, in order: secret bytes, issuer, account, numDigits as four little-endian bytes,
    // algorithm case name, type description, recordID, then the accent color text if there is one.
    // For example, 6 becomes "06000000" and -2 becomes "feffffff".
    const struct {
        TokenRecord record;
        // (1 << 32) | 0x0102 keeps only its low 32 bits, 0x00000102, which are written "02010000".
        // 0x7FFFFFFF becomes "ffffff7f", and "é" contributes its two UTF-8 bytes.
        std::string expected;
    } cases[] = {
        {TokenRecord("ID", makeToken(6, TokenType::totp(30))),
         "dead" + hex("Issacc") + "06000000" + hex("sha256totp(period: 30)ID")},
        {TokenRecord("ID", makeToken(-2, TokenType::hotp(7), "f00")),
         "dead" + hex("Issacc") + "feffffff" + hex("sha256hotp(counter: 7)IDFF0000FF")},
        // Absent labels leave nothing behind; digits beyond 32 bits keep their low bytes.
        {TokenRecord("",
                     Token(Bytes{}, std::nullopt, std::nullopt, (std::int64_t{1} << 32) | 0x0102,
                           TokenAlgorithm::md5, TokenType::totp(0))),
         "02010000" + hex("md5totp(period: 0)")},
        {TokenRecord("X", Token(Bytes{0}, std::nullopt, "é", 0x7FFFFFFF, TokenAlgorithm::sha1,
                                TokenType::hotp(0))),
         "00" + hex("é") + "ffffff7f" + hex("sha1hotp(counter: 0)X")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(c.record.toData()), c.expected) << c.record.recordID();
    }
}

TEST(TokenRecordTest, DataOfRecordsDifferingOnlyInIDDiffersOnlyThere) {
    const Token token = makeToken(6, TokenType::totp(30), "00FF00");
    const std::string a = hex(TokenRecord("AAAA", token).toData());
    const std::string b = hex(TokenRecord("BBBB", token).toData());
    // The ID's hex locates it in the data. The text before it must match, its 8 hex digits (4
    // bytes) differ, and the rest must match.
    const std::size_t at = a.find(hex("AAAA"));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(a.substr(0, at), b.substr(0, at));
    EXPECT_EQ(b.substr(at, 8), hex("BBBB"));
    EXPECT_EQ(a.substr(at + 8), b.substr(at + 8));
    // Only the normalised color "00FF00FF" follows the ID.
    EXPECT_EQ(a.substr(at + 8), hex("00FF00FF"));
}

} // namespace
} // namespace kesh
