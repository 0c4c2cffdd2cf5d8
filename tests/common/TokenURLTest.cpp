/*
 * Tests Token's otpauth key URI writing (toURLString) and reading (tokenFromURLString), including
 * the reasons reported through URLReadFailure. totp and hotp build expected tokens around one
 * fixed secret. expectReads parses each URL, compares the result with its expected optional Token,
 * and prints both through describe on a mismatch. Reading is lenient about secret spelling, scheme
 * and host case, and unknown or unreadable parameters. It refuses text that is not a URL, has the
 * wrong scheme or type, lacks a label, query, secret or readable HOTP counter, holds text that is
 * not UTF-8, or is longer than 64 KiB.
 */
#include "common/Token.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using kesh::Bytes;
using kesh::bytesFromString;
using kesh::Token;
using kesh::TokenAlgorithm;
using kesh::TokenType;

namespace {

// "JBFHX9CSUMMI2IFV" decodes to these bytes.
const Bytes helloSecret = {'H', 'e', 'l', 'l', 'o', '!', 0xDE, 0xAD, 0xBE, 0xEF};
// This query item is reused by most of the URLs below.
const std::string secretItem = "secret=JBFHX9CSUMMI2IFV";

// Renders an optional token field by field for failure messages, with the secret as decimal bytes.
std::string describe(const std::optional<Token>& token) {
    if (!token) {
        return "no token";
    }
    std::ostringstream out;
    out << "secret";
    for (auto b : token->secret()) {
        out << ' ' << static_cast<int>(b);
    }
    out << ", issuer " << token->issuer().value_or("(absent)") << ", account "
        << token->accountName().value_or("(absent)") << ", digits " << token->numDigits()
        << ", algorithm " << kesh::rawValue(token->algorithm()) << ", "
        << token->type().description();
    return out.str();
}

// The defaults are period 30, 6 digits, SHA-1 and helloSecret.
Token totp(std::optional<std::string> issuer, std::optional<std::string> account,
           std::int64_t period = 30, std::int64_t digits = 6,
           TokenAlgorithm algorithm = TokenAlgorithm::sha1, Bytes secret = helloSecret) {
    return Token(std::move(secret), std::move(issuer), std::move(account), digits, algorithm,
                 TokenType::totp(period));
}

// HOTP tokens here never carry an issuer.
Token hotp(std::optional<std::string> account, std::uint64_t counter) {
    return Token(helloSecret, std::nullopt, std::move(account), 6, TokenAlgorithm::sha1,
                 TokenType::hotp(counter));
}

struct ReadCase {
    std::string url;
    std::optional<Token> expected;
};

void expectReads(const std::vector<ReadCase>& cases) {
    for (const auto& c : cases) {
        const auto token = Token::tokenFromURLString(c.url);
        // Comparing optionals means an absent result matches only an absent expectation.
        EXPECT_TRUE(token == c.expected) << c.url << "\n  read:     " << describe(token)
                                         << "\n  expected: " << describe(c.expected);
    }
}

} // namespace

TEST(TokenURL, WritesTheKeyUriLayout) {
    // Layout: a percent-encoded label "issuer:account", then secret, issuer, algorithm raw text,
    // digits, and period or counter, in that order.
    EXPECT_EQ(totp("ACME Co", "john@example.com").toURLString(),
              "otpauth://totp/ACME%20Co:john@example.com?secret=JBFHX9CSUMMI2IFV"
              "&issuer=ACME%20Co&algorithm=SHA1&digits=6&period=30");

    // The one-byte secret "f" encodes to "MY" with no "=" padding. With no issuer, there is no
    // issuer item and the label is just the account.
    const Token counterToken(bytesFromString("f"), std::nullopt, "alice", 8, TokenAlgorithm::sha256,
                             TokenType::hotp(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(counterToken.toURLString(), "otpauth://hotp/alice?secret=MY&algorithm=SHA256"
                                          "&digits=8&counter=18446744073709551615");

    // Colons in the label become hyphens; the issuer item keeps them.
    EXPECT_EQ(totp("A:B", "C:D", -5, 0, TokenAlgorithm::md5).toURLString(),
              "otpauth://totp/A-B:C-D?secret=JBFHX9CSUMMI2IFV&issuer=A:B&algorithm=MD5&digits=0"
              "&period=-5");
    // Without an account the label is "My Account", issuer or not.
    EXPECT_EQ(totp("ACME", std::nullopt, 60, 6, TokenAlgorithm::sha512, {}).toURLString(),
              "otpauth://totp/My%20Account?secret=&issuer=ACME&algorithm=SHA512&digits=6"
              "&period=60");
    // Query separators, "+" and "#" in a value are escaped; "?" and "/" need not be.
    EXPECT_EQ(totp("R&D=+#?/ \xC3\xA9", "x%y").toURLString(),
              "otpauth://totp/R&D=+%23%3F/%20%C3%A9:x%25y?secret=JBFHX9CSUMMI2IFV"
              "&issuer=R%26D%3D%2B%23?/%20%C3%A9&algorithm=SHA1&digits=6&period=30");
}

TEST(TokenURL, ReadsBackWhatItWrites) {
    // The tokens cover text that needs escaping, both extremes of period and digits, a 64-byte
    // secret, and the smallest and largest HOTP counters.
    const Token tokens[] = {
        totp("ACME Co", "john@example.com"),
        totp("R&D=+#?%/ \xC3\xA9\t", "spaced  account", 60, 8, TokenAlgorithm::sha512),
        totp(std::nullopt, "only account", std::numeric_limits<std::int64_t>::min(),
             std::numeric_limits<std::int64_t>::max(), TokenAlgorithm::md5),
        totp("issuer", "account", 30, 6, TokenAlgorithm::sha256, Bytes(64, 0xA5)),
        hotp("counter", 0),
        hotp("counter", std::numeric_limits<std::uint64_t>::max()),
    };
    for (const auto& token : tokens) {
        const auto url = token.toURLString();
        const auto read = Token::tokenFromURLString(url);
        EXPECT_TRUE(read == token) << url << "\n  read: " << describe(read);
    }
}

TEST(TokenURL, ReadsLabelsAndIssuers) {
    // The label splits at its first colon, so "a:b:c" gives issuer "a" and account "b:c", while a
    // leading "/" stays in the account. An escaped "+" stays a plus rather than becoming a space.
    // An empty label or a lone colon gives no labels at all. A trailing issuer item without "="
    // leaves the label's issuer in place.
    expectReads({
        {"otpauth://totp/ACME:john?" + secretItem + "&issuer=ACME", totp("ACME", "john")},
        {"otpauth://totp/john?" + secretItem, totp(std::nullopt, "john")},
        {"otpauth://totp/My%20Account?" + secretItem, totp(std::nullopt, "My Account")},
        // Only the account part is trimmed, and only of spaces and tabs.
        {"otpauth://totp/%20ACME%20:%20%09john%0A%20?" + secretItem, totp(" ACME ", "john\n")},
        {"otpauth://totp/a:b:c?" + secretItem, totp("a", "b:c")},
        // The query issuer wins over the label's; an empty one still wins, and ends up absent.
        {"otpauth://totp/A:B?" + secretItem + "&issuer=C", totp("C", "B")},
        {"otpauth://totp/A:B?issuer=&" + secretItem, totp(std::nullopt, "B")},
        {"otpauth://totp/A:B?issuer=C&" + secretItem + "&issuer", totp("A", "B")},
        {"otpauth://totp/john?" + secretItem + "&issuer=A+B%26C", totp("A+B&C", "john")},
        {"otpauth://totp/?" + secretItem, totp(std::nullopt, std::nullopt)},
        {"otpauth://totp/:?" + secretItem, totp(std::nullopt, std::nullopt)},
        {"otpauth://totp//x?" + secretItem, totp(std::nullopt, "/x")},
        {"otpauth://totp/%E2%82%AC:%F0%9F%94%91?" + secretItem,
         totp("\xE2\x82\xAC", "\xF0\x9F\x94\x91")},
    });
}

TEST(TokenURL, ReadsSchemesHostsAndParameters) {
    // Varies only the algorithm of an otherwise default token.
    const auto withAlgorithm = [](TokenAlgorithm algorithm) {
        return totp(std::nullopt, "x", 30, 6, algorithm);
    };
    // Scheme and host match in any case, but parameter names are case-sensitive, so "Digits" is
    // ignored like any unknown item. A later unreadable value never replaces an earlier readable
    // one. Period takes a leading "+" but counter does not. Counter allows leading zeros, and a
    // period on a HOTP URL is ignored.
    expectReads({
        {"OTPAUTH://TOTP/x?" + secretItem, totp(std::nullopt, "x")},
        {"org.kesh.otpauth://totp/x?" + secretItem, totp(std::nullopt, "x")},
        {"Org.Kesh.OtpAuth://Totp/x?" + secretItem, totp(std::nullopt, "x")},
        {"otpauth://totp/x?foo=bar&" + secretItem + "&Digits=9", totp(std::nullopt, "x")},
        {"otpauth://totp/x?period=60&" + secretItem, totp(std::nullopt, "x", 60)},
        {"otpauth://totp/x?" + secretItem + "&period=%2B45", totp(std::nullopt, "x", 45)},
        {"otpauth://totp/x?" + secretItem + "&period=-30", totp(std::nullopt, "x", -30)},
        {"otpauth://totp/x?" + secretItem + "&period=-9223372036854775808",
         totp(std::nullopt, "x", std::numeric_limits<std::int64_t>::min())},
        {"otpauth://totp/x?" + secretItem + "&digits=8&digits=abc&digits&digits=",
         totp(std::nullopt, "x", 30, 8)},
        // Anything but an optionally signed decimal number in range leaves the default.
        {"otpauth://totp/x?" + secretItem +
             "&period=9223372036854775808&period=1e3&period=0x10&period=%2030&period=30%20"
             "&period=%2B-5&period=--5&period=%2B&period=-&period=7.5",
         totp(std::nullopt, "x")},
        {"otpauth://totp/x?" + secretItem + "&algorithm=SHA256",
         withAlgorithm(TokenAlgorithm::sha256)},
        {"otpauth://totp/x?" + secretItem + "&algorithm=SHA512",
         withAlgorithm(TokenAlgorithm::sha512)},
        {"otpauth://totp/x?" + secretItem + "&algorithm=MD5&algorithm=sha256&algorithm",
         withAlgorithm(TokenAlgorithm::md5)},
        {"otpauth://hotp/x?" + secretItem + "&counter=0", hotp("x", 0)},
        {"otpauth://hotp/x?" + secretItem + "&counter=18446744073709551615",
         hotp("x", std::numeric_limits<std::uint64_t>::max())},
        {"otpauth://hotp/x?counter=7&" + secretItem +
             "&counter=18446744073709551616"
             "&counter=-1&counter=%2B1&counter=1e3",
         hotp("x", 7)},
        {"otpauth://hotp/x?" + secretItem + "&period=5&counter=00042", hotp("x", 42)},
    });
}

TEST(TokenURL, ReadsSecretsLeniently) {
    // Decoding ignores case, spaces and trailing "=" padding. An empty or valueless secret item
    // does not hide a readable one.
    expectReads({
        {"otpauth://totp/x?secret=jbsw%20y3dp%20ehpk%203pxp", totp(std::nullopt, "x")},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV====", totp(std::nullopt, "x")},
        {"otpauth://totp/x?secret=&" + secretItem, totp(std::nullopt, "x")},
        {"otpauth://totp/x?" + secretItem + "&secret", totp(std::nullopt, "x")},
        // Nothing of the alphabet, or anything outside ASCII: an empty secret, not a failure.
        {"otpauth://totp/x?secret=1890-", totp(std::nullopt, "x", 30, 6, TokenAlgorithm::sha1, {})},
        {"otpauth://totp/x?secret=JBSW%C3%A9",
         totp(std::nullopt, "x", 30, 6, TokenAlgorithm::sha1, {})},
    });
}

TEST(TokenURL, RefusesWhatIsNotAnAcceptableKeyUri) {
    // An unescaped space, a bad percent escape, a "#" that ends the text before the query, an
    // uppercase "SECRET" name and a truncated UTF-8 escape in an unknown item each refuse the
    // whole text.
    const std::string refused[] = {
        "",
        "JBFHX9CSUMMI2IFV",
        "otpauth://totp/John Doe?" + secretItem, // not a URL
        "otpauth://totp/x?secret=JBSW%zz",
        "http://totp/x?" + secretItem, // scheme
        "otpauth2://totp/x?" + secretItem,
        "kesh.otpauth://totp/x?" + secretItem,
        "//totp/x?" + secretItem,
        "otpauth://motp/x?" + secretItem, // host
        "otpauth:totp/x?" + secretItem,
        "otpauth:///x?" + secretItem,
        "otpauth://totp:80x/x?" + secretItem,
        "otpauth://totp?" + secretItem, // no label
        "otpauth://totp/x",             // no query
        "otpauth://totp/x#?" + secretItem,
        "otpauth://totp/x?", // no secret
        "otpauth://totp/x?secret=",
        "otpauth://totp/x?secret&issuer=A",
        "otpauth://totp/x?SECRET=JBFHX9CSUMMI2IFV",
        "otpauth://hotp/x?" + secretItem, // no readable counter
        "otpauth://hotp/x?" + secretItem + "&counter=abc&counter=",
        "otpauth://totp/%FF?" + secretItem, // not UTF-8
        "otpauth://totp/x?" + secretItem + "&note=%C3",
    };
    for (const auto& url : refused) {
        const auto token = Token::tokenFromURLString(url);
        EXPECT_FALSE(token) << url << "\n  read: " << describe(token);
    }
}

TEST(TokenURL, RefusesTextLongerThan64KiB) {
    // The base plus padding is exactly 64 * 1024 characters, which is accepted. One character more
    // is refused.
    const std::string base = "otpauth://totp/x?" + secretItem + "&pad=";
    const std::string longest = base + std::string(64 * 1024 - base.size(), 'a');
    EXPECT_TRUE(Token::tokenFromURLString(longest));
    EXPECT_FALSE(Token::tokenFromURLString(longest + "a"));
}

// Cut anywhere, a URL gives a token exactly when the secret has started.
TEST(TokenURL, ReadsEveryTruncationSafely) {
    const std::string url = "otpauth://totp/ACME:john?issuer=ACME&secret=JBFHX9CSUMMI2IFV"
                            "&algorithm=SHA256&digits=8&period=60";
    // Adding 7 skips "secret=", so this is the index of the first secret character. A token needs
    // that character, hence a length greater than the index.
    const auto firstSecretCharacter = url.find("secret=") + 7;
    for (std::size_t length = 0; length <= url.size(); ++length) {
        // A substring of the string_view is not null-terminated, so the reader must stop at its
        // length.
        const auto token = Token::tokenFromURLString(std::string_view(url).substr(0, length));
        EXPECT_EQ(token.has_value(), length > firstSecretCharacter) << url.substr(0, length);
    }
}

TEST(TokenURL, SaysWhyATextIsNotAToken) {
    using kesh::URLReadFailure;
    // The length is checked before anything else, so a too-long text reports tooLong rather than
    // notAURL. A missing host counts as unsupportedType, and a counter of -1 counts as
    // missingCounter.
    const std::pair<std::string, URLReadFailure> cases[] = {
        {std::string(64 * 1024 + 1, 'a'), URLReadFailure::tooLong},
        {"otpauth://totp/a b?" + secretItem, URLReadFailure::notAURL},
        {"https://totp/x?" + secretItem, URLReadFailure::unsupportedScheme},
        {"otpauth:/x?" + secretItem, URLReadFailure::unsupportedType},
        {"otpauth://motp/x?" + secretItem, URLReadFailure::unsupportedType},
        {"otpauth://totp?" + secretItem, URLReadFailure::missingLabel},
        {"otpauth://totp/x", URLReadFailure::missingQuery},
        {"otpauth://totp/x?issuer=A", URLReadFailure::missingSecret},
        {"otpauth://hotp/x?" + secretItem + "&counter=-1", URLReadFailure::missingCounter},
    };
    for (const auto& [url, expected] : cases) {
        // failure starts value-initialised, so each expectation shows that the reader set it.
        URLReadFailure failure{};
        EXPECT_FALSE(Token::tokenFromURLString(url, &failure)) << url;
        EXPECT_EQ(failure, expected) << url << ": " << kesh::describe(failure);
    }
}
