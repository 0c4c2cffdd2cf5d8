/*
 * Writes a Token as an otpauth key URI and reads one back, with URLComponents doing the splitting,
 * validation and percent coding. toURLString puts an issuer:account label in the path and the type
 * in the host. The secret, issuer, algorithm, digits and period or counter go in as query items.
 * tokenFromURLString checks length, scheme, type and label in turn, then reads the query items
 * with defaults for anything absent or unreadable, then decodes the Base32 secret. Temporary
 * strings holding the secret are cleared with explicit_bzero.
 */
#include "common/Base32Codec.h"
#include "common/Token.h"
#include "common/URLComponents.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <new>
#include <string.h>
#include <system_error>
#include <vector>

namespace kesh {

namespace {

// Anything longer is not a key URI; it is refused before any parsing or allocation.
constexpr std::size_t maximumURLLength = 64 * 1024;

// The written scheme goes on every URL produced. On reading, either scheme is accepted after ASCII
// lowercasing.
constexpr std::string_view writtenScheme = "otpauth";
constexpr std::string_view productScheme = "org.kesh.otpauth";
constexpr std::string_view defaultAccountName = "My Account";

// Used when digits or period is absent or does not read as an integer.
constexpr std::int64_t defaultDigits = 6;
constexpr std::int64_t defaultPeriod = 30;

// Wipes a text that held a secret when it goes out of scope.
class ScopedWipe {
public:
    // Holds a reference, so the string must outlive the guard. Declaring the guard after the
    // string makes it run first at scope exit.
    explicit ScopedWipe(std::string& text)
        : m_text(text) {}
    ScopedWipe(const ScopedWipe&) = delete;
    ScopedWipe& operator=(const ScopedWipe&) = delete;
    // Clears the whole capacity, not just the size, so leftovers from longer earlier content are
    // cleared too.
    ~ScopedWipe() { explicit_bzero(m_text.data(), m_text.capacity()); }

private:
    std::string& m_text;
};

void wipe(std::vector<URLQueryItem>& items) noexcept {
    for (auto& item : items) {
        explicit_bzero(item.name.data(), item.name.capacity());
        if (item.value) {
            explicit_bzero(item.value->data(), item.value->capacity());
        }
    }
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
}

// Empty text is not digits, so readCounter refuses "" and readInteger refuses a lone sign.
bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Plain decimal digits only; absent above 2^64 - 1.
std::optional<std::uint64_t> readCounter(std::string_view text) {
    if (!isDigits(text)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto end = text.data() + text.size();
    // from_chars reports an out-of-range error above 2^64 - 1, so "18446744073709551616" reads as
    // absent.
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || next != end) {
        return std::nullopt;
    }
    return value;
}

// Base 10 with an optional sign and nothing else; absent when out of range.
std::optional<std::int64_t> readInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto magnitude = readCounter(text);
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // One more magnitude is allowed with a minus sign: "-9223372036854775808" reads,
    // "9223372036854775808" does not.
    if (!magnitude || *magnitude > largest + (negative ? 1 : 0)) {
        return std::nullopt;
    }
    // Negated in unsigned arithmetic, so that the most negative value does not overflow.
    return static_cast<std::int64_t>(negative ? 0 - *magnitude : *magnitude);
}

std::string_view trimmedSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A colon inside the issuer or account would be taken for the label separator on reading, so "a:b"
// is written as "a-b".
std::string colonsReplaced(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), ':', '-');
    return out;
}

} // namespace

// Issuer "Ex" with account "al" gives "/Ex:al", and an account alone gives "/al". With no account
// the label is "/My Account", even with an issuer, which then appears only as a query item.
std::string Token::toURLString() const {
    std::string label = "/";
    if (m_accountName) {
        if (m_issuer) {
            label += colonsReplaced(*m_issuer);
            label += ':';
        }
        label += colonsReplaced(*m_accountName);
    } else {
        label += defaultAccountName;
    }

    std::optional<std::string> secret = Base32Codec::base32StringFromData(m_secret);
    if (!secret) {
        // Only an allocation failure gets here; a URL without its secret would lose the key.
        throw std::bad_alloc();
    }
    ScopedWipe wipeSecret(*secret);
    // The "=" padding is dropped from the written secret.
    secret->erase(std::remove(secret->begin(), secret->end(), '='), secret->end());

    std::vector<URLQueryItem> items;
    // At most five items are pushed, so the vector never reallocates and never moves a copy of the
    // secret into new memory.
    items.reserve(5);
    // Copies the secret into the item. wipe(items) below clears that copy, and wipeSecret clears
    // the original at function exit.
    items.emplace_back("secret", *secret);
    if (m_issuer) {
        items.push_back({"issuer", *m_issuer});
    }
    items.push_back({"algorithm", std::string(rawValue(m_algorithm))});
    items.push_back({"digits", std::to_string(m_numDigits)});
    if (const auto period = m_type.period()) {
        items.push_back({"period", std::to_string(*period)});
    } else {
        // Not TOTP means HOTP, whose counter is always set, so the fallback 0 only satisfies the
        // optional.
        items.push_back({"counter", std::to_string(m_type.counter().value_or(0))});
    }

    URLComponents components;
    components.setScheme(std::string(writtenScheme));
    components.setHost(m_type.name());
    components.setPath(label);
    components.setQueryItems(items);
    // setQueryItems has already encoded the items into the components, so their own copies are
    // cleared here.
    wipe(items);
    // A host and a path that starts with "/" always make a valid reference.
    return components.string().value();
}

std::optional<Token> Token::tokenFromURLString(std::string_view text) {
    return tokenFromURLString(text, nullptr);
}

std::optional<Token> Token::tokenFromURLString(std::string_view text, URLReadFailure* failure) {
    const auto fail = [failure](URLReadFailure why) -> std::optional<Token> {
        if (failure != nullptr) {
            *failure = why;
        }
        return std::nullopt;
    };
    // Checked before URLComponents::parse, so an oversized text is never copied or scanned.
    if (text.size() > maximumURLLength) {
        return fail(URLReadFailure::tooLong);
    }
    const auto components = URLComponents::parse(text);
    if (!components) {
        return fail(URLReadFailure::notAURL);
    }

    const auto& scheme = components->scheme();
    if (!scheme) {
        return fail(URLReadFailure::unsupportedScheme);
    }
    // Compared after lowercasing, so "OTPAUTH" is accepted.
    const std::string lowerScheme = asciiLowercased(*scheme);
    if (lowerScheme != writtenScheme && lowerScheme != productScheme) {
        return fail(URLReadFailure::unsupportedScheme);
    }

    const auto host = components->host();
    if (!host) {
        return fail(URLReadFailure::unsupportedType);
    }
    const std::string lowerHost = asciiLowercased(*host);
    const bool isHOTP = lowerHost == TokenType::hotpName;
    if (!isHOTP && lowerHost != TokenType::totpName) {
        return fail(URLReadFailure::unsupportedType);
    }

    // No path at all means no label, so nothing names the account.
    const auto path = components->path();
    // Also reached when the path holds a bad escape or decodes to text that is not UTF-8, since
    // path() then gives absent.
    if (!path || path->empty()) {
        return fail(URLReadFailure::missingLabel);
    }
    // With a host present, the stored path starts with "/", so dropping the first character leaves
    // the label. A path of "/" alone gives an empty label.
    const std::string_view label = std::string_view(*path).substr(1);

    // Absent when the URL has no "?" or any item fails to decode.
    auto items = components->queryItems();
    if (!items) {
        return fail(URLReadFailure::missingQuery);
    }
    // Clears every decoded name and value on each return below, early failures included.
    struct ItemsWipe {
        std::vector<URLQueryItem>& items;
        ~ItemsWipe() { wipe(items); }
    } wipeItems{*items};

    // A view into the items, valid until wipeItems runs at function exit.
    std::string_view secretText;
    std::optional<std::string> issuer;
    std::int64_t digits = defaultDigits;
    std::int64_t period = defaultPeriod;
    std::optional<std::uint64_t> counter;
    TokenAlgorithm algorithm = TokenAlgorithm::sha1;
    // Later duplicates override earlier ones, and unknown names are ignored. A value that does not
    // read keeps the earlier or default value, so "digits=abc" keeps 6. A bare "issuer" with no
    // "=" sets the issuer back to absent.
    for (const auto& item : *items) {
        const auto& value = item.value;
        if (item.name == "secret") {
            if (value) {
                secretText = *value;
            }
        } else if (item.name == "issuer") {
            issuer = value;
        } else if (item.name == "digits") {
            // Any signed integer is kept here, zero and negative included; getCode clamps the
            // width to 0 through 1024.
            if (const auto number = value ? readInteger(*value) : std::nullopt) {
                digits = *number;
            }
        } else if (item.name == "period") {
            if (const auto number = value ? readInteger(*value) : std::nullopt) {
                period = *number;
            }
        } else if (item.name == "counter") {
            if (const auto number = value ? readCounter(*value) : std::nullopt) {
                counter = *number;
            }
        } else if (item.name == "algorithm") {
            // Matched exactly against the uppercase raw values. Any other spelling keeps the
            // algorithm found so far.
            if (const auto parsed = value ? tokenAlgorithmFromRawValue(*value) : std::nullopt) {
                algorithm = *parsed;
            }
        }
    }

    // Covers both a missing secret item and one given with an empty value.
    if (secretText.empty()) {
        return fail(URLReadFailure::missingSecret);
    }
    std::string normalizedSecret;
    ScopedWipe wipeNormalizedSecret(normalizedSecret);
    normalizedSecret.reserve(secretText.size());
    // Spaces are removed and a to z uppercased, so "jbsw y3dp" becomes "JBSWY3DP".
    for (const char c : secretText) {
        if (c != ' ') {
            normalizedSecret += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        }
    }
    auto secret = Base32Codec::dataFromBase32String(normalizedSecret);
    if (!secret) {
        return fail(URLReadFailure::undecodableSecret);
    }

    std::optional<std::string> accountName;
    // Splits at the first colon, so "Ex:  al" gives account "al" after trimming. The issuer
    // becomes "Ex" unless the query already set one, even an empty one. Without a colon, the whole
    // label is the account.
    if (const auto colon = label.find(':'); colon == std::string_view::npos) {
        accountName = std::string(label);
    } else {
        accountName = std::string(trimmedSpacesAndTabs(label.substr(colon + 1)));
        if (!issuer) {
            issuer = std::string(label.substr(0, colon));
        }
    }

    // Only HOTP needs the counter. A TOTP URL ignores any counter and keeps the period as read,
    // with no range check here.
    if (isHOTP && !counter) {
        return fail(URLReadFailure::missingCounter);
    }
    const TokenType type = isHOTP ? TokenType::hotp(*counter) : TokenType::totp(period);
    // The URL carries no accent colour, so the token gets none. An empty issuer or account becomes
    // absent in the constructor.
    return Token(std::move(*secret), std::move(issuer), std::move(accountName), digits, algorithm,
                 type);
}

} // namespace kesh
