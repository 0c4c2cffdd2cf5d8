#pragma once

#include "platform/memory/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace kesh {

// Conveniences over Base32Codec for text and byte strings.

// The UTF-8 bytes of the text, encoded.
std::optional<std::string> base32EncodedString(std::string_view text);
// The decoded bytes.
std::optional<Bytes> base32DecodedData(std::string_view text);
// The decoded bytes read as UTF-8; absent when they are not valid UTF-8.
std::optional<std::string> base32DecodedString(std::string_view text);
// The bytes, encoded.
std::optional<std::string> base32String(const Bytes& data);

} // namespace kesh
