/*
 * Splits a URI into scheme, userinfo, host, port, path, query and fragment following the RFC 3986
 * grammar, and joins the parts back together. Stored parts are percent-encoded text. parse keeps
 * validated text as found, the setters encode what they are given, and host, path and queryItems
 * decode on the way out. Decoding refuses bad escapes and results that are not UTF-8. string()
 * checks that the parts can stand together before joining them. Since the parts may carry a
 * secret, old and temporary buffers are cleared with explicit_bzero before release.
 */
#include "common/URLComponents.h"

#include "platform/text/Utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string.h>

namespace kesh {

namespace {

using CharacterSet = std::array<bool, 256>;

// ASCII-only character tests, independent of locale.
constexpr bool isAlpha(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
constexpr bool isHexDigit(unsigned char c) {
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Starts from the unreserved characters, optionally adds the sub-delimiters, then adds extra and
// finally clears removed, so removal wins. Runs at compile time for the tables below.
constexpr CharacterSet makeSet(bool withSubDelims, std::string_view extra,
                               std::string_view removed = {}) {
    CharacterSet set{};
    for (unsigned c = 0; c < 256; ++c) {
        const auto ch = static_cast<unsigned char>(c);
        set[c] = isAlpha(ch) || isDigit(ch) ||
                 std::string_view("-._~").find(ch) != std::string_view::npos;
    }
    if (withSubDelims) {
        for (const char c : std::string_view("!$&'()*+,;=")) {
            set[static_cast<unsigned char>(c)] = true;
        }
    }
    for (const char c : extra) {
        set[static_cast<unsigned char>(c)] = true;
    }
    for (const char c : removed) {
        set[static_cast<unsigned char>(c)] = false;
    }
    return set;
}

// What may stand unencoded in each part (RFC 3986, section 3).
constexpr CharacterSet userInfoSet = makeSet(true, ":");
// Has no colon, so a host keeps no raw ":" and parse reads the first one as the port separator.
constexpr CharacterSet regNameSet = makeSet(true, "");
// Keeps "/" raw so an encoded path keeps its segment boundaries.
constexpr CharacterSet pathSet = makeSet(true, ":@/");
// Validates a whole query or fragment, so "&", "=" and "?" may appear raw there.
constexpr CharacterSet querySet = makeSet(true, ":@/?");
// Query item names and values keep the item separators and "+" encoded, so they round-trip
// through readers that take "+" for a space.
constexpr CharacterSet queryItemSet = makeSet(true, ":@/?", "&=+#");
constexpr CharacterSet ipFutureSet = makeSet(true, ":");

// Every character is in the set or starts a "%XX" escape.
bool isValidPart(std::string_view text, const CharacterSet& allowed) {
    // Empty text is valid. Every set holds only ASCII characters, so any other byte must arrive as
    // an escape.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // The length test comes first so that i + 1 and i + 2 never index past the end. A
            // trailing "%4" fails.
            if (text.size() - i < 3 || !isHexDigit(static_cast<unsigned char>(text[i + 1])) ||
                !isHexDigit(static_cast<unsigned char>(text[i + 2]))) {
                return false;
            }
            i += 2;
        } else if (!allowed[c]) {
            return false;
        }
    }
    return true;
}

// A letter comes first, then letters, digits, "+", "-" or ".". So "org.kesh.otpauth" passes and
// "1abc" does not.
bool isValidScheme(std::string_view text) {
    if (text.empty() || !isAlpha(static_cast<unsigned char>(text.front()))) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
    });
}

// True for empty text; isDecOctet rejects empty text itself.
bool isDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isDigit(static_cast<unsigned char>(c)); });
}

// 0 to 255 without leading zeros.
bool isDecOctet(std::string_view text) {
    // "0" and "255" pass; "01", "256" and "1234" fail.
    if (text.empty() || text.size() > 3 || !isDigits(text) || (text.size() > 1 && text[0] == '0')) {
        return false;
    }
    int value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

// Needs exactly four octets. "1.2.3" fails at the third search, and "1.2.3.4.5" leaves "4.5" as
// the last octet, which fails.
bool isIPv4Address(std::string_view text) {
    for (int i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        if (dot == std::string_view::npos || !isDecOctet(text.substr(0, dot))) {
            return false;
        }
        text.remove_prefix(dot + 1);
    }
    return isDecOctet(text);
}

// Colon-separated groups of 1 to 4 hex digits; the last may be an IPv4 address, worth two.
bool countIPv6Groups(std::string_view text, bool ipv4AllowedAtEnd, int& count) {
    // Empty text counts zero groups and is valid, as either side of "::" may be empty. A trailing
    // or doubled colon makes an empty group and fails.
    count = 0;
    if (text.empty()) {
        return true;
    }
    while (true) {
        const auto colon = text.find(':');
        const std::string_view group = text.substr(0, colon);
        // An IPv4 address is tried only for the last group, and only where the caller allows it.
        if (colon == std::string_view::npos && ipv4AllowedAtEnd && isIPv4Address(group)) {
            count += 2;
            return true;
        }
        if (group.empty() || group.size() > 4 ||
            !std::all_of(group.begin(), group.end(),
                         [](char c) { return isHexDigit(static_cast<unsigned char>(c)); })) {
            return false;
        }
        ++count;
        if (colon == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(colon + 1);
    }
}

// Without "::", exactly eight groups are needed. One "::" stands for at least one group, so its
// two sides may hold seven at most. "::1" gives 0 + 1 groups and passes, while ":::" holds a
// second "::" and fails.
bool isIPv6Address(std::string_view text) {
    const auto elision = text.find("::");
    if (elision == std::string_view::npos) {
        int count = 0;
        return countIPv6Groups(text, true, count) && count == 8;
    }
    if (text.find("::", elision + 1) != std::string_view::npos) {
        return false;
    }
    int before = 0;
    int after = 0;
    return countIPv6Groups(text.substr(0, elision), false, before) &&
           countIPv6Groups(text.substr(elision + 2), true, after) && before + after <= 7;
}

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool isIPvFuture(std::string_view text) {
    // The shortest form is four characters, as in "v1.x". A dot before index 2 leaves no hex digit
    // after "v", and a dot at the end leaves nothing after it.
    if (text.size() < 4 || (text[0] != 'v' && text[0] != 'V')) {
        return false;
    }
    const auto dot = text.find('.');
    if (dot == std::string_view::npos || dot < 2 || dot + 1 == text.size()) {
        return false;
    }
    const auto version = text.substr(1, dot - 1);
    const auto rest = text.substr(dot + 1);
    return std::all_of(version.begin(), version.end(),
                       [](char c) { return isHexDigit(static_cast<unsigned char>(c)); }) &&
           std::all_of(rest.begin(), rest.end(),
                       [](char c) { return ipFutureSet[static_cast<unsigned char>(c)]; });
}

// Called only on checked hex digits. OR-ing 0x20 lowercases a letter, so 'B' and 'b' both give 11.
int hexValue(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    if (isDigit(c)) {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

// Appends in place: the text may be a secret, and a temporary would leave a copy behind.
void appendPercentEncoded(std::string& out, std::string_view text, const CharacterSet& allowed) {
    // Uppercase hex, so a space becomes "%20" and "My Account" becomes "My%20Account".
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (allowed[c]) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
}

std::string percentEncode(std::string_view text, const CharacterSet& allowed) {
    std::string out;
    // Three bytes per input byte is the worst case, so appending never reallocates.
    out.reserve(text.size() * 3);
    appendPercentEncoded(out, text, allowed);
    return out;
}

// Clears the full capacity, reaching bytes past the current size left by earlier content.
void wipe(std::string& text) noexcept {
    explicit_bzero(text.data(), text.capacity());
}

void wipe(std::optional<std::string>& text) noexcept {
    if (text) {
        wipe(*text);
    }
}

void wipe(std::vector<URLQueryItem>& items) noexcept {
    for (auto& item : items) {
        wipe(item.name);
        wipe(item.value);
    }
}

// authority = [ userinfo "@" ] host [ ":" port ]
bool parseAuthority(std::string_view authority, std::optional<std::string>& userInfo,
                    std::optional<std::string>& host, std::optional<std::string>& port) {
    // The last "@" ends the userinfo. Any earlier "@" stays in the userinfo text, where
    // userInfoSet then refuses it.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto info = authority.substr(0, at);
        if (!isValidPart(info, userInfoSet)) {
            return false;
        }
        userInfo = std::string(info);
        authority.remove_prefix(at + 1);
    }

    std::string_view hostText;
    std::string_view afterHost;
    // A bracketed literal must be a valid IPv6 or IPvFuture address, and the stored host keeps the
    // brackets. For "[]" the literal is empty and fails both checks.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        const auto literal = authority.substr(1, close - 1);
        if (!isIPv6Address(literal) && !isIPvFuture(literal)) {
            return false;
        }
        hostText = authority.substr(0, close + 1);
        afterHost = authority.substr(close + 1);
    } else {
        // Without brackets, the first colon starts the port.
        const auto colon = authority.find(':');
        hostText = authority.substr(0, colon);
        afterHost = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
        if (!isValidPart(hostText, regNameSet)) {
            return false;
        }
    }
    if (!afterHost.empty()) {
        // The port is digits only and may be empty, since isDigits is true for empty text, so
        // "host:" stores port "".
        if (afterHost.front() != ':' || !isDigits(afterHost.substr(1))) {
            return false;
        }
        port = std::string(afterHost.substr(1));
    }
    host = std::string(hostText);
    return true;
}

} // namespace

// Clears every stored part before its memory is released.
URLComponents::~URLComponents() {
    wipe(m_scheme);
    wipe(m_userInfo);
    wipe(m_host);
    wipe(m_port);
    wipe(m_path);
    wipe(m_query);
    wipe(m_fragment);
}

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    URLComponents result;
    std::string_view rest = text;

    // A ":" before any "/", "?" or "#" ends the scheme; without a valid scheme in front of it
    // the text would be a relative path whose first segment holds a ":", which is not allowed.
    if (const auto end = rest.find_first_of(":/?#");
        end != std::string_view::npos && rest[end] == ':') {
        const auto scheme = rest.substr(0, end);
        if (!isValidScheme(scheme)) {
            return std::nullopt;
        }
        result.m_scheme = std::string(scheme);
        rest.remove_prefix(end + 1);
    }

    // The fragment is cut at the first "#" before the query is sought, so a "?" after "#" belongs
    // to the fragment.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        const auto fragment = rest.substr(hash + 1);
        if (!isValidPart(fragment, querySet)) {
            return std::nullopt;
        }
        result.m_fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }

    // The first "?" starts the query; later ones stay in it, as querySet allows them.
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        const auto query = rest.substr(question + 1);
        if (!isValidPart(query, querySet)) {
            return std::nullopt;
        }
        result.m_query = std::string(query);
        rest = rest.substr(0, question);
    }

    // An authority follows only a leading "//". It ends at the next "/", and the rest is the path,
    // empty or starting with "/".
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        if (!parseAuthority(rest.substr(0, slash), result.m_userInfo, result.m_host,
                            result.m_port)) {
            return std::nullopt;
        }
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }

    // Whatever remains is the path, possibly empty, and may hold only pathSet characters or
    // escapes.
    if (!isValidPart(rest, pathSet)) {
        return std::nullopt;
    }
    result.m_path = std::string(rest);
    return result;
}

// Absent when there was no authority or the host does not decode.
std::optional<std::string> URLComponents::host() const {
    if (!m_host) {
        return std::nullopt;
    }
    return percentDecode(*m_host);
}

// The path is always stored, possibly empty, but decoding can still fail.
std::optional<std::string> URLComponents::path() const {
    return percentDecode(m_path);
}

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
    if (!m_query) {
        return std::nullopt;
    }
    std::vector<URLQueryItem> items;
    // A "?" with nothing after it gives an empty list, not absent.
    if (m_query->empty()) {
        return items;
    }
    // Reserved up front: growing would move short names and values and leave copies behind.
    items.reserve(static_cast<std::size_t>(std::count(m_query->begin(), m_query->end(), '&')) + 1);
    std::string_view rest = *m_query;
    while (true) {
        const auto amp = rest.find('&');
        const auto item = rest.substr(0, amp);
        const auto equals = item.find('=');
        auto name = percentDecode(item.substr(0, equals));
        std::optional<std::string> value;
        bool readable = name.has_value();
        // An item without "=" gets an absent value, and "b=" gets an empty one. Any item that
        // fails to decode discards the whole list.
        if (readable && equals != std::string_view::npos) {
            value = percentDecode(item.substr(equals + 1));
            readable = value.has_value();
        }
        if (!readable) {
            wipe(name);
            wipe(items);
            return std::nullopt;
        }
        items.emplace_back(std::move(*name), std::move(value));
        // Moved-from strings are left in an unspecified state that may still hold the bytes, so
        // they are cleared too.
        wipe(name);
        wipe(value);
        if (amp == std::string_view::npos) {
            return items;
        }
        rest.remove_prefix(amp + 1);
    }
}

void URLComponents::setScheme(std::optional<std::string> scheme) {
    // The scheme is not checked here; string() refuses an invalid one.
    wipe(m_scheme);
    m_scheme = std::move(scheme);
}

// Absent removes the whole authority, userinfo and port included. Otherwise the text is encoded
// with regNameSet, so "a:b" is stored as "a%3Ab".
void URLComponents::setHost(std::optional<std::string_view> host) {
    wipe(m_host);
    if (!host) {
        wipe(m_userInfo);
        wipe(m_port);
        m_userInfo.reset();
        m_host.reset();
        m_port.reset();
        return;
    }
    m_host = percentEncodeHost(*host);
}

void URLComponents::setPath(std::string_view path) {
    wipe(m_path);
    m_path = percentEncodePath(path);
}

// Absent removes the query. An empty list keeps an empty one, written as a bare "?".
void URLComponents::setQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
    wipe(m_query);
    if (!items) {
        m_query.reset();
        return;
    }
    // Reserved for the worst case, so that no partial copy of a value is left in freed memory.
    std::size_t length = 0;
    for (const auto& item : *items) {
        // Each byte may become three, plus one "&" and one "=" per item. Name "secret" with value
        // "AB" needs 3 * 8 + 2 = 26.
        length += 3 * (item.name.size() + (item.value ? item.value->size() : 0)) + 2;
    }
    if (!m_query) {
        m_query.emplace();
    }
    m_query->clear();
    m_query->reserve(length);
    bool first = true;
    for (const auto& item : *items) {
        if (!first) {
            *m_query += '&';
        }
        first = false;
        appendPercentEncoded(*m_query, item.name, queryItemSet);
        if (item.value) {
            *m_query += '=';
            appendPercentEncoded(*m_query, *item.value, queryItemSet);
        }
    }
}

// Refuses parts that would read back differently: an invalid scheme, or a host followed by a path
// not starting with "/". Without a host, a path starting with "//" would read as an authority, and
// with no scheme either, a colon in the first segment would read as a scheme.
std::optional<std::string> URLComponents::string() const {
    if (m_scheme && !isValidScheme(*m_scheme)) {
        return std::nullopt;
    }
    if (m_host) {
        if (!m_path.empty() && m_path.front() != '/') {
            return std::nullopt;
        }
    } else {
        if (m_path.starts_with("//")) {
            return std::nullopt;
        }
        const auto firstSegment = std::string_view(m_path).substr(0, m_path.find('/'));
        if (!m_scheme && firstSegment.find(':') != std::string_view::npos) {
            return std::nullopt;
        }
    }

    const auto size = [](const std::optional<std::string>& part) {
        return part ? part->size() + 1 : 0;
    };
    std::string out;
    // Each optional part counts one separator character, and 2 covers the "//" before the
    // authority.
    out.reserve(size(m_scheme) + 2 + size(m_userInfo) + size(m_host) + size(m_port) +
                m_path.size() + size(m_query) + size(m_fragment));
    if (m_scheme) {
        out += *m_scheme;
        out += ':';
    }
    if (m_host) {
        out += "//";
        if (m_userInfo) {
            out += *m_userInfo;
            out += '@';
        }
        out += *m_host;
        if (m_port) {
            out += ':';
            out += *m_port;
        }
    }
    out += m_path;
    if (m_query) {
        out += '?';
        out += *m_query;
    }
    if (m_fragment) {
        out += '#';
        out += *m_fragment;
    }
    return out;
}

std::string percentEncodePath(std::string_view text) {
    return percentEncode(text, pathSet);
}

std::string percentEncodeHost(std::string_view text) {
    return percentEncode(text, regNameSet);
}

std::string percentEncodeQueryItemPart(std::string_view text) {
    return percentEncode(text, queryItemSet);
}

// A "%" needs two hex digits of either case, so "%41" and "%4a" decode, while "%4" and "%zz" give
// absent. A result that is not valid UTF-8, such as "%FF" alone, also gives absent.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (text.size() - i < 3 || !isHexDigit(static_cast<unsigned char>(text[i + 1])) ||
            !isHexDigit(static_cast<unsigned char>(text[i + 2]))) {
            wipe(out);
            return std::nullopt;
        }
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    std::optional<std::string> result;
    if (utf8::isValid(out)) {
        result = std::move(out);
    }
    // Clears out after the move as well, since a moved-from string may keep its bytes.
    wipe(out);
    return result;
}

} // namespace kesh
