#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kesh::utf8 {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValid(std::string_view text);
// True when every byte is below 0x80.
bool isAscii(std::string_view text);
// The code point that starts at position, which moves past it; for a byte that starts no
// well-formed sequence (overlong, surrogate, above U+10FFFF, cut short), none, and position
// moves past that one byte, so a reader can replace it and go on.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& position);
// Appends the UTF-8 form of a code point (at most U+10FFFF).
void appendCodePoint(std::string& out, char32_t codePoint);
// UTF-16 code units of well-formed UTF-8 text; absent for malformed text.
std::optional<std::u16string> toUtf16(std::string_view text);

} // namespace kesh::utf8
