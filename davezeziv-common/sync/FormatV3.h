#pragma once

#include "platform/memory/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kesh {
class DecryptorEngineV3;
class HMACV3;
} // namespace kesh

namespace kesh::Cryptor {

class EncryptorV3;
class DecryptorV3;

// Version 3 of the container: AES-256-CBC with PKCS#7 padding, then HMAC-SHA256 over header and
// ciphertext. Password form: 03 01, encryption salt, HMAC salt, IV, ciphertext, HMAC. Key form:
// 03 00, IV, ciphertext, HMAC.
class FormatV3 {
public:
    FormatV3() = delete;

    static constexpr std::size_t keySize = 32;
    static constexpr std::size_t saltSize = 8;

    // PBKDF2-HMAC-SHA1, 10000 rounds, over the password's UTF-8 bytes exactly as given (no
    // trimming, no normalisation; the empty password too). Returns keySize bytes.
    static Bytes makeKey(std::string_view password, std::span<const std::uint8_t> salt);

private:
    friend class EncryptorV3;
    friend class DecryptorV3;
    friend class kesh::DecryptorEngineV3;
    friend class kesh::HMACV3;

    static constexpr std::uint8_t version = 3;
    static constexpr std::uint8_t passwordOptions = 1;
    static constexpr std::uint8_t keyOptions = 0;
    static constexpr std::size_t ivSize = 16;
    static constexpr std::size_t hmacSize = 32;
    static constexpr std::size_t passwordHeaderSize = 2 + 2 * saltSize + ivSize;
    static constexpr std::size_t keyHeaderSize = 2 + ivSize;
    static constexpr std::uint32_t pbkdf2Rounds = 10000;

    static_assert(passwordHeaderSize == 34 && keyHeaderSize == 18);
};

} // namespace kesh::Cryptor
