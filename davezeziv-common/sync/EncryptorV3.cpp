/*
 * Writes a version-3 container. A constructor draws random salts and an IV (only an IV for the key
 * form), builds the header, and keys the cipher and HMAC. The header waits in m_pendingHeader and
 * goes in front of whatever the first update or finalData returns. Every returned byte, header
 * included, is fed to the HMAC, and finalData appends the MAC after the padded last block.
 */
#include "davezeziv-common/sync/EncryptorV3.h"

#include "davezeziv-common/sync/Cryptor.h"
#include "davezeziv-common/sync/CryptorEngine.h"
#include "davezeziv-common/sync/FormatV3.h"
#include "davezeziv-common/sync/HMACV3.h"

#include <stdexcept>
#include <utility>

namespace kesh::Cryptor {

EncryptorV3::EncryptorV3(std::string_view password) {
    const Bytes encryptionSalt = randomData(FormatV3::saltSize);
    const Bytes hmacSalt = randomData(FormatV3::saltSize);
    const Bytes iv = randomData(FormatV3::ivSize);
    startWithPassword(password, encryptionSalt, hmacSalt, iv);
}

EncryptorV3::EncryptorV3(std::span<const std::uint8_t> encryptionKey,
                         std::span<const std::uint8_t> hmacKey) {
    if (encryptionKey.size() != FormatV3::keySize || hmacKey.size() != FormatV3::keySize) {
        throw std::invalid_argument("the key form needs two 32-byte keys");
    }
    startWithKeys(encryptionKey, hmacKey, randomData(FormatV3::ivSize));
}

EncryptorV3::~EncryptorV3() = default;

void EncryptorV3::startWithPassword(std::string_view password,
                                    std::span<const std::uint8_t> encryptionSalt,
                                    std::span<const std::uint8_t> hmacSalt,
                                    std::span<const std::uint8_t> iv) {
    const Bytes encryptionKey = FormatV3::makeKey(password, encryptionSalt);
    const Bytes hmacKey = FormatV3::makeKey(password, hmacSalt);
    // 2 + 8 + 8 + 16 = 34 bytes, which is passwordHeaderSize, so the reserve covers the whole
    // header.
    Bytes header{FormatV3::version, FormatV3::passwordOptions};
    header.reserve(FormatV3::passwordHeaderSize);
    header.insert(header.end(), encryptionSalt.begin(), encryptionSalt.end());
    header.insert(header.end(), hmacSalt.begin(), hmacSalt.end());
    header.insert(header.end(), iv.begin(), iv.end());
    start(encryptionKey, hmacKey, iv, std::move(header));
}

void EncryptorV3::startWithKeys(std::span<const std::uint8_t> encryptionKey,
                                std::span<const std::uint8_t> hmacKey,
                                std::span<const std::uint8_t> iv) {
    // The key-form header is the version and options bytes followed by the IV, 18 bytes in all.
    Bytes header{FormatV3::version, FormatV3::keyOptions};
    header.insert(header.end(), iv.begin(), iv.end());
    start(encryptionKey, hmacKey, iv, std::move(header));
}

void EncryptorV3::start(std::span<const std::uint8_t> encryptionKey,
                        std::span<const std::uint8_t> hmacKey, std::span<const std::uint8_t> iv,
                        Bytes header) {
    m_hmac = std::make_unique<HMACV3>(hmacKey);
    m_engine = std::make_unique<Engine>(CryptorOperation::encrypt, encryptionKey, iv);
    // The header is held until the first output, so a message with no update call still starts
    // with it.
    m_pendingHeader = std::move(header);
}

Bytes EncryptorV3::encrypt(std::span<const std::uint8_t> data) {
    return oneShot(*this, data);
}

Bytes EncryptorV3::takePendingHeader() {
    Bytes result;
    if (m_pendingHeader) {
        result = std::move(*m_pendingHeader);
        m_pendingHeader.reset();
    }
    return result;
}

Bytes EncryptorV3::update(std::span<const std::uint8_t> data) {
    return m_state.update([&] {
        // The cipher appends after the header in the same buffer, and the MAC then covers both, as
        // the reader's MAC covers header and ciphertext.
        Bytes result = takePendingHeader();
        m_engine->update(data, result);
        m_hmac->update(result);
        return result;
    });
}

Bytes EncryptorV3::finalData() {
    return m_state.finish([&] {
        Bytes result = takePendingHeader();
        // A refusal while padding is reported as std::runtime_error, not as a CryptorError.
        if (!m_engine->finalData(result)) {
            throw std::runtime_error("AES-256-CBC refused to pad the last block");
        }
        // This last piece enters the MAC before it is finished, so the MAC spans every byte of the
        // message except itself.
        m_hmac->update(result);
        const Bytes mac = m_hmac->finalData();
        result.insert(result.end(), mac.begin(), mac.end());
        return result;
    });
}

} // namespace kesh::Cryptor
