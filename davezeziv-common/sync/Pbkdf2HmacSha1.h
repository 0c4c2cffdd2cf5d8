#pragma once

#include <cstdint>
#include <span>

namespace kesh {

// PBKDF2 with HMAC-SHA1 (RFC 8018). The password's inner and outer pad states are hashed once,
// and every later round costs two SHA-1 compressions and nothing else: key derivation is where
// opening a container spends its time. Returns 1 on success and 0 for zero rounds or a failure of
// the hash, with `key` then zeroed.
int pbkdf2HmacSha1(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                   std::uint32_t rounds, std::span<std::uint8_t> key);

} // namespace kesh
