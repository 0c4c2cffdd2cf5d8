#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kesh::utf8 {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValid(std::string_view text);
// True when every byte is below 0x80.
bool isAscii(std::string_view text);
// UTF-16 code units of well-formed UTF-8 text; absent for malformed text.
std::optional<std::u16string> toUtf16(std::string_view text);

} // namespace kesh::utf8
