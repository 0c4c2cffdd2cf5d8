#pragma once

#include <optional>
#include <string_view>

namespace kesh {

enum class TokenAlgorithm;

// Class-side HMAC algorithm; same cases, same order as TokenAlgorithm.
enum class OTPAlgorithm { sha1, sha256, sha512, md5 };

// "SHA1", "SHA256", "SHA512", "MD5".
std::string_view rawValue(OTPAlgorithm algorithm);
// Exact, case-sensitive match of the whole text.
std::optional<OTPAlgorithm> otpAlgorithmFromRawValue(std::string_view text);
TokenAlgorithm tokenAlgorithm(OTPAlgorithm algorithm);

} // namespace kesh
