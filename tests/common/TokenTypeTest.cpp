/*
 * Tests the enumerations that Token and OTPToken share. These are the two algorithm enums with
 * their raw texts, case names and conversions between each other, plus OTPTokenType's raw texts.
 * The file also tests TokenType, the case-plus-number value behind a token's type. Raw texts
 * convert both ways, but they parse only on an exact, case-sensitive match, and anything else
 * gives an empty optional.
 */
#include "common/TokenType.h"

#include "common/OTPAlgorithm.h"
#include "common/OTPTokenType.h"
#include "common/TokenAlgorithm.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace kesh {
namespace {

TEST(TokenEnumerationTest, AlgorithmsByRawTextAndCase) {
    // Each row holds both enums, the uppercase raw text and the lowercase case name.
    const struct {
        TokenAlgorithm token;
        OTPAlgorithm otp;
        const char* raw;
        const char* name;
    } cases[] = {
        {TokenAlgorithm::sha1, OTPAlgorithm::sha1, "SHA1", "sha1"},
        {TokenAlgorithm::sha256, OTPAlgorithm::sha256, "SHA256", "sha256"},
        {TokenAlgorithm::sha512, OTPAlgorithm::sha512, "SHA512", "sha512"},
        {TokenAlgorithm::md5, OTPAlgorithm::md5, "MD5", "md5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.token), c.raw);
        EXPECT_EQ(rawValue(c.otp), c.raw);
        EXPECT_EQ(caseName(c.token), c.name);
        EXPECT_EQ(tokenAlgorithmFromRawValue(c.raw), c.token);
        EXPECT_EQ(otpAlgorithmFromRawValue(c.raw), c.otp);
        // otpAlgorithm and tokenAlgorithm convert between the two enums and must agree in both
        // directions.
        EXPECT_EQ(otpAlgorithm(c.token), c.otp);
        EXPECT_EQ(tokenAlgorithm(c.otp), c.token);
    }
}

TEST(TokenEnumerationTest, RawTextMustMatchExactly) {
    // Lowercase, mixed case, a hyphen, surrounding spaces, a prefix and empty text are all
    // refused. Even "md5", the case name, is refused, and so is a type name.
    for (const char* text : {"sha1", "Sha1", "SHA-1", "SHA1 ", " SHA1", "SHA", "", "md5", "totp"}) {
        EXPECT_FALSE(tokenAlgorithmFromRawValue(text)) << text;
        EXPECT_FALSE(otpAlgorithmFromRawValue(text)) << text;
    }
    // A text that only starts with a raw value is not one.
    EXPECT_FALSE(tokenAlgorithmFromRawValue(std::string_view("SHA1\0", 5)));

    // Token type raw texts are lowercase, unlike the algorithm ones.
    EXPECT_EQ(otpTokenTypeFromRawValue("totp"), OTPTokenType::totp);
    EXPECT_EQ(otpTokenTypeFromRawValue("hotp"), OTPTokenType::hotp);
    EXPECT_EQ(rawValue(OTPTokenType::totp), "totp");
    EXPECT_EQ(rawValue(OTPTokenType::hotp), "hotp");
    // Uppercase, mixed case, a trailing space, a prefix, empty text and an algorithm text are all
    // refused.
    for (const char* text : {"TOTP", "Hotp", "totp ", "tot", "", "SHA1"}) {
        EXPECT_FALSE(otpTokenTypeFromRawValue(text)) << text;
    }
}

// Each case exposes only its own number, and the other accessor returns empty.
TEST(TokenTypeTest, CarriesItsNumber) {
    const TokenType totp = TokenType::totp(30);
    EXPECT_TRUE(totp.isTOTP());
    EXPECT_FALSE(totp.isHOTP());
    EXPECT_EQ(totp.name(), "totp");
    EXPECT_EQ(totp.otpTokenType(), OTPTokenType::totp);
    EXPECT_EQ(totp.period(), 30);
    EXPECT_FALSE(totp.counter());

    const TokenType hotp = TokenType::hotp(7);
    EXPECT_TRUE(hotp.isHOTP());
    EXPECT_FALSE(hotp.isTOTP());
    EXPECT_EQ(hotp.name(), "hotp");
    EXPECT_EQ(hotp.otpTokenType(), OTPTokenType::hotp);
    EXPECT_EQ(hotp.counter(), 7u);
    EXPECT_FALSE(hotp.period());

    // The static name constants match what name() returns.
    EXPECT_EQ(TokenType::totpName, "totp");
    EXPECT_EQ(TokenType::hotpName, "hotp");
}

TEST(TokenTypeTest, EqualWhenCaseAndNumberAreEqual) {
    EXPECT_EQ(TokenType::totp(30), TokenType::totp(30));
    EXPECT_EQ(TokenType::hotp(0), TokenType::hotp(0));
    EXPECT_NE(TokenType::totp(30), TokenType::totp(60));
    EXPECT_NE(TokenType::hotp(1), TokenType::hotp(2));
    // The same number under different cases is still unequal.
    EXPECT_NE(TokenType::totp(1), TokenType::hotp(1));
}

TEST(TokenTypeTest, Description) {
    EXPECT_EQ(TokenType::totp(30).description(), "totp(period: 30)");
    EXPECT_EQ(TokenType::hotp(7).description(), "hotp(counter: 7)");
    // A negative period prints as given, and the largest counter prints in full as an unsigned
    // decimal.
    EXPECT_EQ(TokenType::totp(-5).description(), "totp(period: -5)");
    EXPECT_EQ(TokenType::hotp(std::numeric_limits<std::uint64_t>::max()).description(),
              "hotp(counter: 18446744073709551615)");
}

} // namespace
} // namespace kesh
