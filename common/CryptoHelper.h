#pragma once

#include "platform/memory/Bytes.h"

#include <cstdint>

namespace kesh {

// HMAC truncation and MD5, over OpenSSL libcrypto. HMAC identifiers follow the platform's
// numbering: 0 SHA-1, 1 MD5, 2 SHA-256, 3 SHA-384, 4 SHA-512, 5 SHA-224.
class CryptoHelper {
public:
    CryptoHelper() = delete;

    // The 31-bit dynamic truncation of HMAC(secret, counter as 8 big-endian bytes); 0 for an
    // identifier outside 0 to 5 or an offset that would read past the digest.
    static std::uint64_t getCodeWithSecret(const Bytes& secret, std::uint64_t counter,
                                           std::uint64_t algorithm);
    // 16-byte MD5 digest.
    static Bytes getMD5HashOfData(const Bytes& data);
};

inline Bytes md5Hash(const Bytes& data) {
    return CryptoHelper::getMD5HashOfData(data);
}

} // namespace kesh
