#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kesh::keshctl {

// The code point that starts at position, which moves past it; for a byte that starts no
// well-formed sequence (overlong, surrogate, above U+10FFFF, cut short), none, and position
// moves past that one byte.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& position);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t codePoint);

} // namespace kesh::keshctl
