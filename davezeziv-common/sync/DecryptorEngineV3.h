#pragma once

#include "davezeziv-common/sync/CryptorEngine.h"
#include "davezeziv-common/sync/HMACV3.h"
#include "davezeziv-common/sync/OverflowingBuffer.h"
#include "platform/memory/Bytes.h"

#include <cstdint>
#include <span>

namespace kesh {

// The body of a version-3 message once its header is known: ciphertext in, plaintext out, with
// the last 32 bytes always held back because they may be the MAC.
class DecryptorEngineV3 final {
public:
    // 32-byte keys and a 16-byte IV; the header opens the MAC.
    DecryptorEngineV3(std::span<const std::uint8_t> encryptionKey,
                      std::span<const std::uint8_t> hmacKey, std::span<const std::uint8_t> iv,
                      std::span<const std::uint8_t> header);

    // Plaintext not yet authenticated.
    Bytes update(std::span<const std::uint8_t> data);
    // The plaintext's end, once the held-back bytes match the computed MAC; hmacMismatch
    // otherwise, and also for an authentic message whose padding is malformed.
    Bytes finalData();

private:
    OverflowingBuffer m_buffer;
    HMACV3 m_hmac;
    Engine m_engine;
};

} // namespace kesh
