#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesh::keshctl {

// Compact JSON text, written by hand because QJson keeps numbers as doubles and a 64-bit HOTP
// counter must come out exact. Strings come out as valid UTF-8: malformed bytes become U+FFFD.
class JsonWriter {
public:
    void beginArray();
    void endArray();
    void beginObject();
    void endObject();
    // The name of the next member of the current object.
    JsonWriter& key(std::string_view name);

    void string(std::string_view text);
    // null when absent.
    void stringOrNull(const std::optional<std::string>& text);
    void integer(std::int64_t value);
    void integer(std::uint64_t value);
    void boolean(bool value);
    void null();

    const std::string& text() const { return m_text; }

    // text as a JSON string literal, quotes included.
    static std::string quoted(std::string_view text);

private:
    void beforeValue();
    void open(char bracket);
    void close(char bracket);

    std::string m_text;
    // Per open array or object: whether nothing has been written in it yet.
    std::vector<bool> m_empty;
    bool m_afterKey = false;
};

} // namespace kesh::keshctl
