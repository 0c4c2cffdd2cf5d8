/*
 * Converts token types to and from their lower-case raw texts, parsing by comparing against each
 * case's text.
 */
#include "common/OTPTokenType.h"

namespace kesh {

std::string_view rawValue(OTPTokenType type) {
    switch (type) {
    case OTPTokenType::totp:
        return "totp";
    case OTPTokenType::hotp:
        return "hotp";
    }
    // Reached only for a value outside both cases.
    return "totp";
}

std::optional<OTPTokenType> otpTokenTypeFromRawValue(std::string_view text) {
    for (OTPTokenType type : {OTPTokenType::totp, OTPTokenType::hotp}) {
        if (text == rawValue(type)) {
            return type;
        }
    }
    return std::nullopt;
}

} // namespace kesh
