#include "common/Base32Additions.h"

#include "common/Base32Codec.h"

#include <cstdint>

namespace kesh {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t j = 1; j < length; ++j) {
            const auto c = static_cast<unsigned char>(text[i + j]);
            if (c < (j == 1 ? low : 0x80) || c > (j == 1 ? high : 0xBF)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

} // namespace

std::optional<std::string> base32EncodedString(std::string_view text) {
    return Base32Codec::base32StringFromData(bytesFromString(text));
}

std::optional<Bytes> base32DecodedData(std::string_view text) {
    return Base32Codec::dataFromBase32String(text);
}

std::optional<std::string> base32DecodedString(std::string_view text) {
    const auto bytes = Base32Codec::dataFromBase32String(text);
    if (!bytes || !isValidUTF8(stringView(*bytes))) {
        return std::nullopt;
    }
    return std::string(stringView(*bytes));
}

std::optional<std::string> base32String(const Bytes& data) {
    return Base32Codec::base32StringFromData(data);
}

} // namespace kesh
