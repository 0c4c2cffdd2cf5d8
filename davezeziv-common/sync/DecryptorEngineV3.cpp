/*
 * Decrypts a version-3 body while computing its HMAC. Each byte that m_buffer releases as overflow
 * goes to both the MAC and the cipher, so the last 32 bytes reach neither. finalData compares
 * those held bytes with the computed MAC before the cipher's last block is released.
 */
#include "davezeziv-common/sync/DecryptorEngineV3.h"

#include "davezeziv-common/sync/ConsistentTimeComparison.h"
#include "davezeziv-common/sync/CryptorError.h"
#include "davezeziv-common/sync/FormatV3.h"

namespace kesh {

using Cryptor::FormatV3;

DecryptorEngineV3::DecryptorEngineV3(std::span<const std::uint8_t> encryptionKey,
                                     std::span<const std::uint8_t> hmacKey,
                                     std::span<const std::uint8_t> iv,
                                     std::span<const std::uint8_t> header)
    : m_buffer(FormatV3::hmacSize)
    , m_hmac(hmacKey)
    , m_engine(CryptorOperation::decrypt, encryptionKey, iv) {
    // The header is part of the MAC, so a changed version, options, salt or IV byte fails
    // authentication.
    m_hmac.update(header);
}

Bytes DecryptorEngineV3::update(std::span<const std::uint8_t> data) {
    Bytes plaintext;
    // Reserves room for this piece, the held window and one extra block, which is the most the
    // cipher can append in this call.
    plaintext.reserve(Engine::sizeBuffer(data.size() + m_buffer.capacity()));
    m_buffer.release(data, [&](std::span<const std::uint8_t> overflow) {
        m_hmac.update(overflow);
        m_engine.update(overflow, plaintext);
    });
    return plaintext;
}

Bytes DecryptorEngineV3::finalData() {
    const Bytes computed = m_hmac.finalData();
    const Bytes received = m_buffer.finalData();
    if (!isEqualInConsistentTime(computed, received)) {
        throw Cryptor::CryptorError(Cryptor::Error::hmacMismatch);
    }
    // Only an authentic message reaches the padding check, so its failure reveals nothing to a
    // forger; a truncated plaintext must not pass for the whole one.
    Bytes last;
    if (!m_engine.finalData(last)) {
        throw Cryptor::CryptorError(Cryptor::Error::hmacMismatch);
    }
    return last;
}

} // namespace kesh
