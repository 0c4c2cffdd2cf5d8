#pragma once

#include "platform/memory/Bytes.h"

#include <cstdint>
#include <openssl/types.h>
#include <span>

namespace kesh {

// HMAC-SHA256 fed in pieces, keyed at creation.
class HMACV3 final {
public:
    // A 32-byte key; another size throws std::invalid_argument.
    explicit HMACV3(std::span<const std::uint8_t> key);
    ~HMACV3();
    HMACV3(const HMACV3&) = delete;
    HMACV3& operator=(const HMACV3&) = delete;

    void update(std::span<const std::uint8_t> data);
    // The 32-byte MAC of everything fed so far.
    Bytes finalData();

private:
    EVP_MAC_CTX* m_context = nullptr;
};

} // namespace kesh
