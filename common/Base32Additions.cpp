/*
 * Thin wrappers over Base32Codec converting between text and bytes; a codec failure passes through
 * as an absent result.
 */
#include "common/Base32Additions.h"

#include "common/Base32Codec.h"
#include "platform/text/Utf8.h"

#include <cstdint>

namespace kesh {

std::optional<std::string> base32EncodedString(std::string_view text) {
    return Base32Codec::base32StringFromData(bytesFromString(text));
}

std::optional<Bytes> base32DecodedData(std::string_view text) {
    return Base32Codec::dataFromBase32String(text);
}

std::optional<std::string> base32DecodedString(std::string_view text) {
    const auto bytes = Base32Codec::dataFromBase32String(text);
    // An absent decoding and bytes that are not valid UTF-8 both give nullopt, so a returned
    // string has passed the UTF-8 check.
    if (!bytes || !utf8::isValid(stringView(*bytes))) {
        return std::nullopt;
    }
    return std::string(stringView(*bytes));
}

std::optional<std::string> base32String(const Bytes& data) {
    return Base32Codec::base32StringFromData(data);
}

} // namespace kesh
