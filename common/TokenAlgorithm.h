#pragma once

#include <optional>
#include <string_view>

namespace kesh {

enum class OTPAlgorithm;

// Value-side HMAC algorithm; same cases, same order as OTPAlgorithm.
enum class TokenAlgorithm { sha1, sha256, sha512, md5 };

// "SHA1", "SHA256", "SHA512", "MD5": what archives and otpauth URLs carry.
std::string_view rawValue(TokenAlgorithm algorithm);
// Exact, case-sensitive match of the whole text.
std::optional<TokenAlgorithm> tokenAlgorithmFromRawValue(std::string_view text);
// "sha1", "sha256", "sha512", "md5": what debug text and record bytes print.
std::string_view caseName(TokenAlgorithm algorithm);
OTPAlgorithm otpAlgorithm(TokenAlgorithm algorithm);

} // namespace kesh
