/*
 * Builds compact JSON text by appending to one string. Every call that writes a value first goes
 * through beforeValue, which decides whether a comma goes first by reading a stack that holds one
 * "still empty" flag per open container. key sets a flag so that the value after it gets no comma.
 * Containers must be closed in the reverse order they were opened, and close does not check which
 * bracket it writes.
 */
#include "JsonWriter.h"

#include "platform/text/Utf8.h"

#include <array>

namespace kesh::keshctl {

// A value right after a key takes no comma of its own. Otherwise, inside a container that already
// holds something, a comma goes first. For example, in [1,2] the 2 finds the flag false and writes
// ','. At top level, where the stack is empty, nothing is added.
void JsonWriter::beforeValue() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_empty.empty()) {
        if (!m_empty.back()) {
            m_text.push_back(',');
        }
        m_empty.back() = false;
    }
}

// The opening bracket counts as a value of the enclosing container, so it takes any comma that is
// due. The pushed flag then marks the new container as empty.
void JsonWriter::open(char bracket) {
    beforeValue();
    m_text.push_back(bracket);
    m_empty.push_back(true);
}

// Needs a matching open, since it pops the flag of the innermost container.
void JsonWriter::close(char bracket) {
    m_empty.pop_back();
    m_text.push_back(bracket);
}

void JsonWriter::beginArray() {
    open('[');
}

void JsonWriter::endArray() {
    close(']');
}

void JsonWriter::beginObject() {
    open('{');
}

void JsonWriter::endObject() {
    close('}');
}

// The key itself counts as the container's value for the comma. Returning *this lets a value call
// follow it, as in key("a").boolean(true).
JsonWriter& JsonWriter::key(std::string_view name) {
    beforeValue();
    m_text += quoted(name);
    m_text.push_back(':');
    m_afterKey = true;
    return *this;
}

void JsonWriter::string(std::string_view text) {
    beforeValue();
    m_text += quoted(text);
}

void JsonWriter::stringOrNull(const std::optional<std::string>& text) {
    if (text) {
        string(std::string_view(*text));
    } else {
        null();
    }
}

void JsonWriter::integer(std::int64_t value) {
    beforeValue();
    m_text += std::to_string(value);
}

void JsonWriter::integer(std::uint64_t value) {
    beforeValue();
    m_text += std::to_string(value);
}

void JsonWriter::boolean(bool value) {
    beforeValue();
    m_text += value ? "true" : "false";
}

void JsonWriter::null() {
    beforeValue();
    m_text += "null";
}

std::string JsonWriter::quoted(std::string_view text) {
    static constexpr std::array<char, 16> kHex{'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (std::size_t position = 0; position < text.size();) {
        // nextCodePoint advances position, which is how the loop moves forward. Malformed bytes
        // become U+FFFD.
        const char32_t codePoint = utf8::nextCodePoint(text, position).value_or(U'\uFFFD');
        switch (codePoint) {
        case U'"':
            out += "\\\"";
            break;
        case U'\\':
            out += "\\\\";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'\r':
            out += "\\r";
            break;
        case U'\t':
            out += "\\t";
            break;
        default:
            // U+2028 and U+2029 are valid JSON but end lines in JavaScript sources.
            if (codePoint < 0x20 || codePoint == 0x7F || codePoint == 0x2028 ||
                codePoint == 0x2029) {
                out += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4) {
                    out.push_back(kHex[(codePoint >> shift) & 0xF]);
                }
            } else {
                utf8::appendCodePoint(out, codePoint);
            }
        }
    }
    out.push_back('"');
    return out;
}

} // namespace kesh::keshctl
