/*
 * Tests Token::getCode, the one-time code generator, against the vectors of the RFCs named in the
 * tests and against edge cases of digit count and time. seed builds the repeating ASCII digits
 * used as secrets, and totp and hotp wrap Token construction around it. Without a time argument,
 * getCode reads Date::timeIntervalSince1970. One test stubs that clock through
 * Date::setTimeSource, and TimeSourceGuard puts the system clock back afterwards.
 */
#include "common/Date.h"
#include "common/Token.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using kesh::Bytes;
using kesh::Token;
using kesh::TokenAlgorithm;
using kesh::TokenType;

namespace {

// Byte i is the digit (i + 1) mod 10, so length 20 gives "12345678901234567890" and longer lengths
// repeat it.
Bytes seed(std::size_t length) {
    Bytes out;
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(static_cast<std::uint8_t>('0' + (i + 1) % 10));
    }
    return out;
}

// The period defaults to 30 seconds.
Token totp(TokenAlgorithm algorithm, std::size_t seedLength, std::int64_t digits,
           std::int64_t period = 30) {
    return Token(seed(seedLength), "Issuer", "account", digits, algorithm, TokenType::totp(period));
}

// HOTP tokens always use the 20-byte seed with SHA-1 and carry no labels.
Token hotp(std::uint64_t counter, std::int64_t digits) {
    return Token(seed(20), std::nullopt, std::nullopt, digits, TokenAlgorithm::sha1,
                 TokenType::hotp(counter));
}

// Resets Date to its default time source with an empty function on every exit from the test body,
// so later tests read the system clock again.
struct TimeSourceGuard {
    ~TimeSourceGuard() { kesh::Date::setTimeSource({}); }
};

} // namespace

TEST(TokenCode, MatchesTheTotpValuesOfRfc6238) {
    struct Case {
        double time;
        const char* sha1;
        const char* sha256;
        const char* sha512;
    };
    // Times are in seconds since 1970. Each row gives the 8-digit codes for SHA-1, SHA-256 and
    // SHA-512, which are used with seeds of 20, 32 and 64 bytes.
    const Case cases[] = {
        {59, "94287082", "46119246", "90693936"},
        {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"},
        {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"},
        {20000000000, "65353130", "77737706", "47863826"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(totp(TokenAlgorithm::sha1, 20, 8).getCode(c.time), c.sha1) << c.time;
        EXPECT_EQ(totp(TokenAlgorithm::sha256, 32, 8).getCode(c.time), c.sha256) << c.time;
        EXPECT_EQ(totp(TokenAlgorithm::sha512, 64, 8).getCode(c.time), c.sha512) << c.time;
    }
}

TEST(TokenCode, MatchesTheHotpValuesOfRfc4226AndIgnoresTime) {
    // The array index is the counter, from 0 to 9.
    const char* expected[] = {"755224", "287082", "359152", "969429", "338314",
                              "254676", "287922", "162583", "399871", "520489"};
    for (std::uint64_t counter = 0; counter < 10; ++counter) {
        const Token token = hotp(counter, 6);
        EXPECT_EQ(token.getCode(), expected[counter]);
        // For HOTP an explicit time argument has no effect on the code.
        EXPECT_EQ(token.getCode(0), expected[counter]);
        EXPECT_EQ(token.getCode(1e9), expected[counter]);
    }
}

TEST(TokenCode, KeepsTheLastDigitsOrPadsWithZeros) {
    // Counter 0 truncates to 1284755224, counter 7 to 82162583.
    struct Case {
        std::uint64_t counter;
        std::int64_t digits;
        const char* code;
    };
    // With 10 digits the whole truncated value shows, 12 digits pads it with leading zeros, 2
    // digits keeps the last two, and zero or negative counts give an empty string.
    const Case cases[] = {
        {0, 6, "755224"},
        {0, 10, "1284755224"},
        {0, 12, "001284755224"},
        {7, 10, "0082162583"},
        {7, 8, "82162583"},
        {7, 2, "83"},
        {0, 0, ""},
        {0, -3, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hotp(c.counter, c.digits).getCode(), c.code)
            << "counter " << c.counter << " digits " << c.digits;
    }
}

TEST(TokenCode, CounterChangesExactlyAtEachMultipleOfThePeriod) {
    const Token token = totp(TokenAlgorithm::sha1, 20, 6);
    // With period 30, time 59.999 floors to counter 1 (59.999 / 30 = 1.9999), and exactly 60 gives
    // counter 2.
    EXPECT_EQ(token.getCode(59.999), hotp(1, 6).getCode());
    EXPECT_EQ(token.getCode(60.0), hotp(2, 6).getCode());
    EXPECT_EQ(token.getCode(0.0), hotp(0, 6).getCode());
}

TEST(TokenCode, WithoutATimeUsesTheReplaceableClock) {
    TimeSourceGuard guard;
    // The stubbed clock returns a time with a fraction. Dividing 1111111109.5 by 30 floors to the
    // same counter as 1111111109 does, so the code matches that vector row.
    kesh::Date::setTimeSource([] { return 1111111109.5; });
    EXPECT_DOUBLE_EQ(kesh::Date::timeIntervalSince1970(), 1111111109.5);
    EXPECT_EQ(totp(TokenAlgorithm::sha1, 20, 8).getCode(), "07081804");
}

TEST(TokenCode, SystemClockIsSecondsSince1970WithFraction) {
    // These are only bounds on the real clock. A value in milliseconds would pass the upper bound
    // of 1e11.
    const double now = kesh::Date::timeIntervalSince1970();
    EXPECT_GT(now, 1.7e9);
    EXPECT_LT(now, 1e11);
}

TEST(TokenCode, TimesWithoutACounterGiveNoCode) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Negative, NaN, infinite and huge times give no usable counter. For example, 1e30 / 30 is far
    // beyond the uint64 range, so the result is an empty code.
    for (double time : {-30.0, -1.0, nan, inf, 1e30}) {
        EXPECT_EQ(totp(TokenAlgorithm::sha1, 20, 6).getCode(time), "") << time;
    }
    // A zero or negative period yields an empty code instead of a division by zero.
    EXPECT_EQ(totp(TokenAlgorithm::sha1, 20, 6, 0).getCode(100.0), "");
    EXPECT_EQ(totp(TokenAlgorithm::sha1, 20, 6, -30).getCode(100.0), "");
    // Just inside the range: one second before 1970 floors to counter -1 and is refused, -0.5
    // floors to -1 too; 0.5 gives counter 0.
    EXPECT_EQ(totp(TokenAlgorithm::sha1, 20, 6, 1).getCode(-0.5), "");
    EXPECT_EQ(totp(TokenAlgorithm::sha1, 20, 6, 1).getCode(0.5), hotp(0, 6).getCode());
}

TEST(TokenCode, AbsurdDigitCountsStayBounded) {
    // The digit count is capped, so the code is 1024 characters of leading zeros ending in the
    // truncated value.
    const std::string code = hotp(0, std::numeric_limits<std::int64_t>::max()).getCode();
    EXPECT_EQ(code.size(), 1024u);
    EXPECT_EQ(code.substr(code.size() - 10), "1284755224");
}
