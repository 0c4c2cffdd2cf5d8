#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesh {

// One "name=value" item of a query; the value is absent when the item has no "=".
struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const URLQueryItem&) const = default;
};

// The parts of an RFC 3986 URI reference, kept percent-encoded as they stand in the text.
// The decoded accessors are absent when the part is absent or does not decode to UTF-8.
// URLs here may carry secrets, so the stored text is wiped when the object goes away.
class URLComponents {
public:
    URLComponents() = default;
    URLComponents(const URLComponents&) = default;
    URLComponents(URLComponents&&) noexcept = default;
    URLComponents& operator=(const URLComponents&) = default;
    URLComponents& operator=(URLComponents&&) noexcept = default;
    ~URLComponents();

    // Absent when the text is not a URI reference: a character RFC 3986 does not allow where it
    // stands, or a "%" without two hex digits after it.
    static std::optional<URLComponents> parse(std::string_view text);

    const std::optional<std::string>& scheme() const { return m_scheme; }
    const std::optional<std::string>& percentEncodedUserInfo() const { return m_userInfo; }
    const std::optional<std::string>& percentEncodedHost() const { return m_host; }
    // The port's digits, possibly none.
    const std::optional<std::string>& port() const { return m_port; }
    const std::string& percentEncodedPath() const { return m_path; }
    const std::optional<std::string>& percentEncodedQuery() const { return m_query; }
    const std::optional<std::string>& percentEncodedFragment() const { return m_fragment; }

    std::optional<std::string> host() const;
    std::optional<std::string> path() const;
    // The query split on "&", each item at its first "="; "+" stays a plus sign. An empty query
    // has no items.
    std::optional<std::vector<URLQueryItem>> queryItems() const;

    // The setters take plain text and percent-encode what the part does not allow. Removing the
    // host removes the user info and the port with it.
    void setScheme(std::optional<std::string> scheme);
    void setHost(std::optional<std::string_view> host);
    void setPath(std::string_view path);
    void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);

    // The text of the reference; absent when the parts cannot form one (an invalid scheme, a
    // path that does not start with "/" after a host, a path that starts with "//" without one,
    // or a first path segment with ":" in a reference without scheme).
    std::optional<std::string> string() const;

private:
    std::optional<std::string> m_scheme;
    std::optional<std::string> m_userInfo;
    std::optional<std::string> m_host;
    std::optional<std::string> m_port;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

// Percent-encoding with the allowed set of each part: every byte outside it becomes "%XX",
// upper-case hex.
std::string percentEncodePath(std::string_view text);
std::string percentEncodeHost(std::string_view text);
// Also encodes "&", "=", "+" and "#", so that names and values round-trip.
std::string percentEncodeQueryItemPart(std::string_view text);

// Absent when a "%" lacks two hex digits or the bytes are not UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

} // namespace kesh
