/*
 * Checks that URLComponents::parse splits a reference into optional parts and rejects malformed
 * text, and that the decoded accessors give nothing when the bytes are not UTF-8. It also checks
 * that queryItems splits the query into name and value pairs, and that the free percentEncode
 * helpers escape each part by its own rules. Built values go the other way through the setters and
 * string(). The test checks that this text parses back to the same parts, and that string() gives
 * nothing for combinations no reference can express.
 */
#include "common/URLComponents.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using kesh::URLComponents;
using kesh::URLQueryItem;

namespace {

using Part = std::optional<std::string>;
const Part none = std::nullopt;

// One expected split of `text`; path is a plain string because every reference has one, possibly
// empty, while each other part may be absent.
struct ParseCase {
    std::string text;
    Part scheme;
    Part userInfo;
    Part host;
    Part port;
    std::string path;
    Part query;
    Part fragment;
};

} // namespace

TEST(URLComponents, SplitsReferencesIntoTheirParts) {
    const ParseCase cases[] = {
        {"otpauth://totp/ACME:john@example.com?secret=JBSW&issuer=ACME#top", "otpauth", none,
         "totp", none, "/ACME:john@example.com", "secret=JBSW&issuer=ACME", "top"},
        {"https://user:pw@example.com:8080/a/b;c?x=1/2?3#f/g?h", "https", "user:pw", "example.com",
         "8080", "/a/b;c", "x=1/2?3", "f/g?h"},
        {"HTTP://h:/", "HTTP", none, "h", "", "/", none, none},
        {"file:///etc/hosts", "file", none, "", none, "/etc/hosts", none, none},
        {"org.kesh.otpauth://hotp", "org.kesh.otpauth", none, "hotp", none, "", none, none},
        {"x://h//double", "x", none, "h", none, "//double", none, none},
        {"a:?#", "a", none, none, none, "", "", ""},
        {"mailto:john@example.com", "mailto", none, none, none, "john@example.com", none, none},
        {"urn:isbn:0451450523", "urn", none, none, none, "isbn:0451450523", none, none},
        {"//h%41st/p", none, none, "h%41st", none, "/p", none, none},
        {"./a:b?q=%20", none, none, none, none, "./a:b", "q=%20", none},
        {"", none, none, none, none, "", none, none},
        {"http://[::1]:80/", "http", none, "[::1]", "80", "/", none, none},
        {"http://[2001:db8::7]", "http", none, "[2001:db8::7]", none, "", none, none},
        {"http://[1:2:3:4:5:6:7:8]/", "http", none, "[1:2:3:4:5:6:7:8]", none, "/", none, none},
        {"http://[::ffff:192.0.2.1]/", "http", none, "[::ffff:192.0.2.1]", none, "/", none, none},
        {"http://[v7.fe80::a+en1]/", "http", none, "[v7.fe80::a+en1]", none, "/", none, none},
        {"http://192.0.2.16:80/", "http", none, "192.0.2.16", "80", "/", none, none},
    };
    // ASSERT_TRUE returns from the whole test at the first text that fails to parse, because the
    // checks after it dereference the result; streaming c.text names the failing input.
    for (const auto& c : cases) {
        const auto url = URLComponents::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->scheme(), c.scheme) << c.text;
        EXPECT_EQ(url->percentEncodedUserInfo(), c.userInfo) << c.text;
        EXPECT_EQ(url->percentEncodedHost(), c.host) << c.text;
        EXPECT_EQ(url->port(), c.port) << c.text;
        EXPECT_EQ(url->percentEncodedPath(), c.path) << c.text;
        EXPECT_EQ(url->percentEncodedQuery(), c.query) << c.text;
        EXPECT_EQ(url->percentEncodedFragment(), c.fragment) << c.text;
    }
}

TEST(URLComponents, RejectsTextThatIsNotAReference) {
    const std::string invalid[] = {
        "otpauth://totp/John Doe?secret=A", // raw space
        "x://h/?a=b c",
        "x://h/%",
        "x://h/%4",
        "x://h/?%G1",
        "x://h/#%zz",
        "x://h/\xC3\xA9", // raw non-ASCII
        "x://h/a\"b",
        "x://h/?a[b",
        "x://h/#a#b",
        "x://h/a\\b",
        std::string("x://h/a\0b", 9),
        "1x://h/", // invalid schemes, or a ":" in a first relative segment
        ":x",
        "a_b:c",
        "x://ex ample/",
        "x://h:8a/",
        "x://u@v@h/",
        "x://u[@h/",
        "x://h%/",
        "x://[::1/",
        "x://[::1]x/",
        "x://[]/",
        "x://[1::2::3]/",
        "x://[:::1]/",
        "x://[12345::]/",
        "x://[1:2:3:4:5:6:7]/",
        "x://[1:2:3:4:5:6:7:8:9]/",
        "x://[1:2:3:4:5:6:7::8]/",
        "x://[::1.2.3.256]/",
        "x://[::01.2.3.4]/",
        "x://[1.2.3.4::]/",
        "x://[::1%25eth0]/",
        "x://[v.a]/",
        "x://[v1.]/",
        "x://[v1.a/b]/",
    };
    // Each text must give an empty optional rather than a partly filled result.
    for (const auto& text : invalid) {
        EXPECT_FALSE(URLComponents::parse(text)) << text;
    }
}

TEST(URLComponents, DecodesHostAndPathToUtf8) {
    // "%74otp" decodes to "totp". In the path, %20, %3A, %2F, %c3%a9 and %00 decode while '+'
    // stays literal, so the expected string is 10 bytes including an embedded NUL.
    const auto url = URLComponents::parse("x://%74otp/A%20B%3A%2F%c3%a9%00+");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), "totp");
    EXPECT_EQ(url->path(), std::string("/A B:/\xC3\xA9\0+", 10));

    // Bytes that are not UTF-8 make the part unreadable, not mangled.
    for (const std::string path : {"/%FF", "/%C3", "/%C0%AF", "/%ED%A0%80", "/%F4%90%80%80"}) {
        // The reference still parses; only the decoded path is absent, while the percent-encoded
        // form stays readable.
        const auto bad = URLComponents::parse("x://h" + path);
        ASSERT_TRUE(bad) << path;
        EXPECT_FALSE(bad->path()) << path;
    }
    EXPECT_FALSE(URLComponents::parse("x://%FF/")->host());
    // "x:/" has no authority, so host() is absent rather than an empty string.
    EXPECT_FALSE(URLComponents::parse("x:/")->host());
}

TEST(URLComponents, SplitsTheQueryIntoDecodedItems) {
    // A null items list means the query could not be decoded. In the first case, splitting on '&'
    // gives seven items: the first '=' separates name from value and later '=' stay in the value
    // ("e=f=g"). "b" has no value while "c=" has an empty one, and the trailing "&&" adds two
    // empty names with no value.
    const struct {
        std::string query;
        std::optional<std::vector<URLQueryItem>> items;
    } cases[] = {
        {"a=1&b&c=&=d&e=f=g&&", std::vector<URLQueryItem>{{"a", "1"},
                                                          {"b", std::nullopt},
                                                          {"c", ""},
                                                          {"", "d"},
                                                          {"e", "f=g"},
                                                          {"", std::nullopt},
                                                          {"", std::nullopt}}},
        {"q=a+b%2Bc", std::vector<URLQueryItem>{{"q", "a+b+c"}}},
        {"k%3Dx=v%26w%23%20", std::vector<URLQueryItem>{{"k=x", "v&w# "}}},
        {"n=%C3%A9?/:@", std::vector<URLQueryItem>{{"n", "\xC3\xA9?/:@"}}},
        {"", std::vector<URLQueryItem>{}},
        {"ok=1&bad=%FF", std::nullopt},
        {"%FF=1", std::nullopt},
    };
    // '+' is not turned into a space ("a+b%2Bc" gives "a+b+c"), and one undecodable item, as in
    // "ok=1&bad=%FF", makes the whole list null.
    for (const auto& c : cases) {
        const auto url = URLComponents::parse("x://h/p?" + c.query);
        ASSERT_TRUE(url) << c.query;
        EXPECT_EQ(url->queryItems(), c.items) << c.query;
    }
    // With no '?' there is no query and so no item list, unlike "?" with an empty query, which
    // gives an empty list; a '?' after '#' belongs to the fragment.
    EXPECT_FALSE(URLComponents::parse("x://h/p")->queryItems());
    EXPECT_FALSE(URLComponents::parse("x://h/p#?a=b")->queryItems());
}

TEST(URLComponents, EncodesEachPartWithItsAllowedCharacters) {
    // The path keeps ':', '@' and the sub-delimiters but escapes '?', '#', '%', spaces, brackets,
    // quotes, control bytes and every non-ASCII byte.
    EXPECT_EQ(kesh::percentEncodePath("/a b?c#d%e:f@g!$&'()*+,;=~\xC3\xA9[]\"\n"),
              "/a%20b%3Fc%23d%25e:f@g!$&'()*+,;=~%C3%A9%5B%5D%22%0A");
    // A query item part escapes '&', '=', '+' and '#' so items split back unambiguously, yet
    // leaves '?', '/', ':' and '@' bare.
    EXPECT_EQ(kesh::percentEncodeQueryItemPart("a&b=c+d#e f?g/h:i@j!$'()*,;%\xFF"),
              "a%26b%3Dc%2Bd%23e%20f?g/h:i@j!$'()*,;%25%FF");
    // The host escapes ':', '/', '@' and spaces, which would otherwise end or split the authority.
    EXPECT_EQ(kesh::percentEncodeHost("t:o/t@p é"), "t%3Ao%2Ft%40p%20%C3%A9");
}

TEST(URLComponents, WritesPartsThatReadBackUnchanged) {
    // Every ASCII byte except NUL, then multibyte UTF-8 characters, so the encoders and parser
    // must round-trip all of them.
    std::string every;
    for (int c = 1; c < 128; ++c) {
        every += static_cast<char>(c);
    }
    every += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91";
    const std::vector<URLQueryItem> items = {
        {"secret", "JBSW Y3DP"}, {"issuer", every}, {every, std::nullopt}, {"", ""},
        {"a+b", "1+1=2&3"},
    };

    URLComponents url;
    url.setScheme("otpauth");
    url.setHost("totp");
    url.setPath("/" + every);
    url.setQueryItems(items);
    // string() gives an optional; it is empty only when the parts cannot form a reference.
    const auto text = url.string();
    ASSERT_TRUE(text);

    const auto parsed = URLComponents::parse(*text);
    ASSERT_TRUE(parsed) << *text;
    EXPECT_EQ(parsed->scheme(), "otpauth");
    EXPECT_EQ(parsed->host(), "totp");
    EXPECT_EQ(parsed->path(), "/" + every);
    // Items compare whole, so a missing value, an empty name and the literal '+' in "a+b" must all
    // survive.
    EXPECT_EQ(parsed->queryItems(), items);
    EXPECT_FALSE(parsed->percentEncodedFragment());
}

TEST(URLComponents, WritesTheExpectedText) {
    URLComponents url;
    url.setScheme("otpauth");
    url.setHost("totp");
    url.setPath("/ACME Co:john@example.com");
    url.setQueryItems(std::vector<URLQueryItem>{{"secret", "JBSW"}, {"flag", std::nullopt}});
    // Only the space in the path is escaped, and an item with no value is written without '='.
    EXPECT_EQ(url.string(), "otpauth://totp/ACME%20Co:john@example.com?secret=JBSW&flag");

    url.setQueryItems(std::vector<URLQueryItem>{});
    // An empty item list still writes '?', giving an empty query; a null list below drops it.
    EXPECT_EQ(url.string(), "otpauth://totp/ACME%20Co:john@example.com?");
    url.setQueryItems(std::nullopt);
    url.setHost(std::nullopt);
    url.setPath("a/b");
    // Without a host no "//" is written, and a path not starting with '/' follows the scheme
    // directly.
    EXPECT_EQ(url.string(), "otpauth:a/b");

    // A parsed reference writes back as it was read.
    const std::string original = "https://u:p@example.com:8443/a%20b?x=%2B#frag";
    // Percent-encoded parts from parse are kept as read, so "%20" and "%2B" come back unchanged
    // instead of being decoded and escaped again.
    EXPECT_EQ(URLComponents::parse(original)->string(), original);
}

TEST(URLComponents, RefusesToWritePartsThatCannotFormAReference) {
    URLComponents url;
    // A scheme must start with a letter.
    url.setScheme("1x");
    EXPECT_FALSE(url.string());

    url.setScheme("x");
    url.setHost("h");
    // With a host, a path not starting with '/' would run into the authority.
    url.setPath("relative");
    EXPECT_FALSE(url.string());

    url.setHost(std::nullopt);
    // With no host, a path starting "//" would read back as an authority.
    url.setPath("//p");
    EXPECT_FALSE(url.string());

    url.setScheme(std::nullopt);
    // With no scheme, a ':' in the first segment would read back as a scheme; after the first '/'
    // it is harmless.
    url.setPath("a:b/c");
    EXPECT_FALSE(url.string());
    url.setPath("b/a:c");
    EXPECT_EQ(url.string(), "b/a:c");
}
