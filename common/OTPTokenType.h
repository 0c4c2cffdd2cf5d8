#pragma once

#include <optional>
#include <string_view>

namespace kesh {

// Class-side token type: the case only; the period and counter live beside it in OTPToken.
enum class OTPTokenType { totp, hotp };

// "totp" / "hotp".
std::string_view rawValue(OTPTokenType type);
// Exact, case-sensitive match of the whole text.
std::optional<OTPTokenType> otpTokenTypeFromRawValue(std::string_view text);

} // namespace kesh
