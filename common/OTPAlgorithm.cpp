/*
 * Maps the class-side algorithm onto TokenAlgorithm and borrows that type's raw texts in both
 * directions.
 */
#include "common/OTPAlgorithm.h"

#include "common/TokenAlgorithm.h"

namespace kesh {

TokenAlgorithm tokenAlgorithm(OTPAlgorithm algorithm) {
    switch (algorithm) {
    case OTPAlgorithm::sha1:
        return TokenAlgorithm::sha1;
    case OTPAlgorithm::sha256:
        return TokenAlgorithm::sha256;
    case OTPAlgorithm::sha512:
        return TokenAlgorithm::sha512;
    case OTPAlgorithm::md5:
        return TokenAlgorithm::md5;
    }
    // Reached only for a value outside the four named cases, such as one cast from an integer; it
    // falls back to SHA-1.
    return TokenAlgorithm::sha1;
}

// Both sides share their raw texts; one table is enough.
std::string_view rawValue(OTPAlgorithm algorithm) {
    return rawValue(tokenAlgorithm(algorithm));
}

std::optional<OTPAlgorithm> otpAlgorithmFromRawValue(std::string_view text) {
    if (auto algorithm = tokenAlgorithmFromRawValue(text)) {
        return otpAlgorithm(*algorithm);
    }
    return std::nullopt;
}

} // namespace kesh
