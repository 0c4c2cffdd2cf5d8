/*
 * Tests Token's value behaviour and the process-wide localization hook behind standardizedIssuer.
 * makeToken builds one fixed TOTP token, with an optional accent color parsed from hex text. The
 * tests cover how empty labels and colors are stored, how setPeriod and setCounter touch only the
 * matching type case, equality field by field, the hash recipe and its agreement with equality.
 * They also cover setLocalizedStringLookup being replaced while other threads read and from inside
 * a running lookup.
 */
#include "common/Token.h"

#include "common/Localization.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unordered_set>
#include <vector>

namespace kesh {
namespace {

// The color is parsed only when text is given; otherwise the token has no accent color.
Token makeToken(std::optional<std::string> accentColorText = std::nullopt) {
    std::optional<Color> color;
    if (accentColorText) {
        color = Color::fromHexString(*accentColorText);
    }
    return Token(Bytes{1, 2, 3, 0xFF}, "Issuer", "alice@example.com", 6, TokenAlgorithm::sha1,
                 TokenType::totp(30), color);
}

TEST(TokenTest, EmptyLabelsAreStoredAsAbsent) {
    // Empty strings are stored as absent, so this token equals one built with nullopt labels.
    const Token empty(Bytes{1}, "", "", 6, TokenAlgorithm::sha1, TokenType::totp(30));
    EXPECT_FALSE(empty.issuer());
    EXPECT_FALSE(empty.accountName());

    const Token absent(Bytes{1}, std::nullopt, std::nullopt, 6, TokenAlgorithm::sha1,
                       TokenType::totp(30));
    EXPECT_FALSE(absent.issuer());
    EXPECT_FALSE(absent.accountName());
    EXPECT_EQ(empty, absent);

    const Token token = makeToken();
    EXPECT_EQ(token.issuer(), "Issuer");
    EXPECT_EQ(token.accountName(), "alice@example.com");
}

TEST(TokenTest, AccentColourIsStoredAsNormalisedText) {
    // Without a color, both the text form and the Color are absent.
    EXPECT_FALSE(makeToken().accentColorString());
    EXPECT_FALSE(makeToken().accentColor());

    const Token token = makeToken("f00");
    // The short form "f00" is stored as eight uppercase RGBA digits.
    EXPECT_EQ(token.accentColorString(), "FF0000FF");
    EXPECT_EQ(token.accentColor(), Color(1, 0, 0, 1));
}

TEST(TokenTest, PeriodAndCounterReplaceOnlyTheMatchingCase) {
    Token totp = makeToken();
    totp.setPeriod(60);
    EXPECT_EQ(totp.type(), TokenType::totp(60));
    EXPECT_EQ(totp.period(), 60);
    // Passing nullopt leaves the type as it is, and setCounter on a TOTP token is ignored, so the
    // type stays totp(60).
    totp.setPeriod(std::nullopt);
    totp.setCounter(5);
    totp.setCounter(std::nullopt);
    EXPECT_EQ(totp.type(), TokenType::totp(60));
    EXPECT_FALSE(totp.counter());

    Token hotp(Bytes{1}, "I", "A", 6, TokenAlgorithm::sha1, TokenType::hotp(3));
    hotp.setCounter(4);
    EXPECT_EQ(hotp.type(), TokenType::hotp(4));
    EXPECT_EQ(hotp.counter(), 4u);
    // This mirrors the TOTP case for HOTP: nullopt and setPeriod leave hotp(4) in place.
    hotp.setCounter(std::nullopt);
    hotp.setPeriod(30);
    hotp.setPeriod(std::nullopt);
    EXPECT_EQ(hotp.type(), TokenType::hotp(4));
    EXPECT_FALSE(hotp.period());
}

// Puts the default lookup back after each test, so later tests get the key back unchanged.
class LocalizationTest : public ::testing::Test {
protected:
    void TearDown() override { setLocalizedStringLookup({}); }
};

TEST_F(LocalizationTest, StandardizedIssuerFallsBackToLocalizedMyAccount) {
    EXPECT_EQ(makeToken().standardizedIssuer(), "Issuer");
    const Token noIssuer(Bytes{1}, "", "A", 6, TokenAlgorithm::sha1, TokenType::totp(30));
    // The empty issuer is absent, so the fallback key "My Account" is looked up, and the default
    // lookup returns it as is.
    EXPECT_EQ(noIssuer.standardizedIssuer(), "My Account");

    std::vector<std::string> keys;
    // The lookup records every key it receives, which proves only "My Account" was asked, exactly
    // once.
    setLocalizedStringLookup([&keys](std::string_view key) {
        keys.emplace_back(key);
        return std::string("Mein Konto");
    });
    EXPECT_EQ(noIssuer.standardizedIssuer(), "Mein Konto");
    EXPECT_EQ(keys, std::vector<std::string>{"My Account"});

    // A catalogue without the text answers empty; the key stands in.
    setLocalizedStringLookup([](std::string_view) { return std::string(); });
    EXPECT_EQ(noIssuer.standardizedIssuer(), "My Account");

    setLocalizedStringLookup({});
    // An empty function restores the default, which returns the key itself.
    EXPECT_EQ(localizedString("My Account"), "My Account");
}

TEST_F(LocalizationTest, LookupMayBeReplacedWhileOthersRead) {
    std::atomic<bool> stop = false;
    std::atomic<int> wrong = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        // Three readers loop over localizedString while the main thread swaps lookups. Every
        // answer must be the key or one of the installed texts, never anything else.
        readers.emplace_back([&] {
            while (!stop) {
                const std::string text = localizedString("key");
                if (text != "key" && text != "one" && text != "two") {
                    ++wrong;
                }
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        // Odd iterations install "one" and even ones install "two". Every third iteration also
        // clears the lookup back to the default.
        const std::string answer = i % 2 ? "one" : "two";
        setLocalizedStringLookup([answer](std::string_view) { return answer; });
        if (i % 3 == 0) {
            setLocalizedStringLookup({});
        }
    }
    // The readers stop on the flag and are joined before the count of wrong answers is checked.
    stop = true;
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(LocalizationTest, LookupMayItselfLookUpTexts) {
    // The running lookup replaces itself, then asks for another text.
    setLocalizedStringLookup([](std::string_view key) {
        // The nested localizedString call sees the cleared default and returns its key, so the
        // result is "outer+inner".
        setLocalizedStringLookup({});
        return std::string(key) + "+" + localizedString("inner");
    });
    EXPECT_EQ(localizedString("outer"), "outer+inner");
}

TEST(TokenTest, EqualityComparesEveryField) {
    const Token base = makeToken();
    EXPECT_EQ(base, makeToken());

    // Each variant differs from base in exactly one field: a shorter, longer or last-byte-changed
    // secret, an absent or lowercased issuer, an absent account, digits, algorithm, period, type
    // case or color.
    const std::function<Token()> variants[] = {
        [] {
            return Token(Bytes{1, 2, 3}, "Issuer", "alice@example.com", 6, TokenAlgorithm::sha1,
                         TokenType::totp(30));
        },
        [] {
            return Token(Bytes{1, 2, 3, 0xFF, 0}, "Issuer", "alice@example.com", 6,
                         TokenAlgorithm::sha1, TokenType::totp(30));
        },
        [] {
            return Token(Bytes{1, 2, 3, 0xFE}, "Issuer", "alice@example.com", 6,
                         TokenAlgorithm::sha1, TokenType::totp(30));
        },
        [] {
            return Token(Bytes{1, 2, 3, 0xFF}, std::nullopt, "alice@example.com", 6,
                         TokenAlgorithm::sha1, TokenType::totp(30));
        },
        [] {
            return Token(Bytes{1, 2, 3, 0xFF}, "issuer", "alice@example.com", 6,
                         TokenAlgorithm::sha1, TokenType::totp(30));
        },
        [] {
            return Token(Bytes{1, 2, 3, 0xFF}, "Issuer", std::nullopt, 6, TokenAlgorithm::sha1,
                         TokenType::totp(30));
        },
        [] {
            return Token(Bytes{1, 2, 3, 0xFF}, "Issuer", "alice@example.com", 8,
                         TokenAlgorithm::sha1, TokenType::totp(30));
        },
        [] {
            return Token(Bytes{1, 2, 3, 0xFF}, "Issuer", "alice@example.com", 6,
                         TokenAlgorithm::md5, TokenType::totp(30));
        },
        [] {
            return Token(Bytes{1, 2, 3, 0xFF}, "Issuer", "alice@example.com", 6,
                         TokenAlgorithm::sha1, TokenType::totp(60));
        },
        [] {
            // HOTP carrying the same number 30 must still differ from totp(30).
            return Token(Bytes{1, 2, 3, 0xFF}, "Issuer", "alice@example.com", 6,
                         TokenAlgorithm::sha1, TokenType::hotp(30));
        },
        [] { return makeToken("FF0000"); },
    };
    for (std::size_t i = 0; i < std::size(variants); ++i) {
        EXPECT_NE(base, variants[i]()) << "variant " << i;
        EXPECT_NE(variants[i](), base) << "variant " << i;
    }
}

TEST(TokenTest, AccentColoursCompareAsColours) {
    // "ff0000", "FF0000FF" and "#F00" all parse to the same color, so they give equal tokens with
    // equal hashes.
    EXPECT_EQ(makeToken("ff0000"), makeToken("FF0000FF"));
    EXPECT_EQ(makeToken("ff0000").hashValue(), makeToken("#F00").hashValue());
    EXPECT_NE(makeToken("ff0000"), makeToken("FF0000FE"));
    // Fully transparent black is still a color, so it differs from no color at all.
    EXPECT_NE(makeToken("00000000"), makeToken());
}

TEST(TokenTest, HashFollowsTheFieldRecipe) {
    // Without strings the recipe is pure arithmetic: bytes 0x80 and above count as negative,
    // the algorithm by its case index, TOTP as 2 and HOTP as 1.
    const struct {
        Bytes secret;
        std::int64_t numDigits;
        TokenAlgorithm algorithm;
        TokenType type;
        std::int64_t hash;
    } cases[] = {
        {Bytes{1, 0xFF}, 6, TokenAlgorithm::sha256, TokenType::totp(30), 1334543612912},
        // Long secrets wrap around 64 bits many times.
        {Bytes(64, 0xFF), 8, TokenAlgorithm::md5, TokenType::hotp(9), 6149321752151238083},
        {[] {
             // Ten pairs of 0x80 and 0x7F give a 20-byte secret that alternates the most negative
             // and the most positive signed byte.
             Bytes secret;
             for (int i = 0; i < 10; ++i) {
                 secret.insert(secret.end(), {0x80, 0x7F});
             }
             return secret;
         }(),
         -1, TokenAlgorithm::sha1, TokenType::totp(30), -7734829298456887090},
    };
    for (const auto& c : cases) {
        const Token token(c.secret, std::nullopt, std::nullopt, c.numDigits, c.algorithm, c.type);
        EXPECT_EQ(token.hashValue(), c.hash) << c.type.description();
        // std::hash<Token> returns hashValue converted to size_t, so unordered containers use the
        // same recipe.
        EXPECT_EQ(std::hash<Token>{}(token), static_cast<std::size_t>(c.hash));
    }
}

TEST(TokenTest, HashAgreesWithEqualityAndSkipsTheCarriedNumber) {
    Token a = makeToken("00FF00");
    // "0f0f" is four-digit RGBA for 00FF00FF, the same color as "00FF00" with its implied full
    // alpha.
    Token b = makeToken("0f0f");
    ASSERT_EQ(a, b);
    EXPECT_EQ(a.hashValue(), b.hashValue());

    // A different period makes the tokens unequal, but the hash stays the same because the number
    // inside the type is not hashed.
    b.setPeriod(90);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.hashValue(), b.hashValue());

    // "f00" and "FF0000FF" are equal, so the set keeps two of the three tokens.
    std::unordered_set<Token> set{makeToken(), makeToken("f00"), makeToken("FF0000FF")};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_NE(makeToken().hashValue(), makeToken("f00").hashValue());
}

} // namespace
} // namespace kesh
