/*
 * Makes a version 4 UUID from 16 bytes of OpenSSL randomness. It stamps the version and variant
 * bits, then writes the bytes as upper-case hex.
 */
#include "common/UUID.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <openssl/rand.h>

namespace kesh {

std::string randomUUIDString() {
    std::array<std::uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // Identities made from a broken random source could collide; stop instead.
        std::fputs("SECURITY FAILURE: Could not generate random bytes for a UUID\n", stderr);
        std::abort();
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant

    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, so the bytes are grouped 4-2-2-2-6. That gives
        // 8-4-4-4-12 hex digits, 36 characters in all, as reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(hexDigits[bytes[i] >> 4]);
        text.push_back(hexDigits[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace kesh
