/*
 * Translates TokenAlgorithm into its uppercase archive and URL spelling, its lowercase case name
 * and the matching OTPAlgorithm case, each through an exhaustive switch. Parsing walks the same
 * list and compares against rawValue, so parsing and printing cannot disagree about a spelling.
 */
#include "common/TokenAlgorithm.h"

#include "common/OTPAlgorithm.h"

namespace kesh {

namespace {

// Parsing tries these in order, and every enumerator is listed, so each raw value maps back to its
// case.
constexpr TokenAlgorithm allAlgorithms[] = {TokenAlgorithm::sha1, TokenAlgorithm::sha256,
                                            TokenAlgorithm::sha512, TokenAlgorithm::md5};

} // namespace

std::string_view rawValue(TokenAlgorithm algorithm) {
    switch (algorithm) {
    case TokenAlgorithm::sha1:
        return "SHA1";
    case TokenAlgorithm::sha256:
        return "SHA256";
    case TokenAlgorithm::sha512:
        return "SHA512";
    case TokenAlgorithm::md5:
        return "MD5";
    }
    // Reached only for a value outside the four enumerators, which falls back to SHA1. caseName
    // and otpAlgorithm do the same.
    return "SHA1";
}

std::optional<TokenAlgorithm> tokenAlgorithmFromRawValue(std::string_view text) {
    for (TokenAlgorithm algorithm : allAlgorithms) {
        if (text == rawValue(algorithm)) {
            return algorithm;
        }
    }
    return std::nullopt;
}

std::string_view caseName(TokenAlgorithm algorithm) {
    switch (algorithm) {
    case TokenAlgorithm::sha1:
        return "sha1";
    case TokenAlgorithm::sha256:
        return "sha256";
    case TokenAlgorithm::sha512:
        return "sha512";
    case TokenAlgorithm::md5:
        return "md5";
    }
    return "sha1";
}

OTPAlgorithm otpAlgorithm(TokenAlgorithm algorithm) {
    switch (algorithm) {
    case TokenAlgorithm::sha1:
        return OTPAlgorithm::sha1;
    case TokenAlgorithm::sha256:
        return OTPAlgorithm::sha256;
    case TokenAlgorithm::sha512:
        return OTPAlgorithm::sha512;
    case TokenAlgorithm::md5:
        return OTPAlgorithm::md5;
    }
    return OTPAlgorithm::sha1;
}

} // namespace kesh
