#pragma once

#include "davezeziv-common/sync/CryptorType.h"
#include "davezeziv-common/sync/MessageState.h"
#include "platform/memory/Bytes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace kesh {
class Engine;
class HMACV3;
} // namespace kesh

namespace kesh::Cryptor {

// Writes a version-3 container in pieces. Every encryptor draws fresh salts and IV, so the same
// plaintext never encrypts twice to the same bytes. Never throws a CryptorError.
class EncryptorV3 final : public CryptorType {
public:
    // Password form: random salts and IV, both keys derived from the password (which the caller
    // keeps non-empty).
    explicit EncryptorV3(std::string_view password);
    // Key form: two 32-byte keys (std::invalid_argument otherwise), random IV.
    EncryptorV3(std::span<const std::uint8_t> encryptionKey, std::span<const std::uint8_t> hmacKey);
    ~EncryptorV3() override;

    Bytes encrypt(std::span<const std::uint8_t> data);
    Bytes update(std::span<const std::uint8_t> data) override;
    // The last block, padded, then the HMAC of everything returned before it.
    Bytes finalData() override;

private:
    void startWithPassword(std::string_view password, std::span<const std::uint8_t> encryptionSalt,
                           std::span<const std::uint8_t> hmacSalt,
                           std::span<const std::uint8_t> iv);
    void startWithKeys(std::span<const std::uint8_t> encryptionKey,
                       std::span<const std::uint8_t> hmacKey, std::span<const std::uint8_t> iv);
    void start(std::span<const std::uint8_t> encryptionKey, std::span<const std::uint8_t> hmacKey,
               std::span<const std::uint8_t> iv, Bytes header);
    // The output starts with the header if it is still pending: it goes out in front of the
    // first piece, whenever that comes.
    Bytes takePendingHeader();

    std::unique_ptr<Engine> m_engine;
    std::unique_ptr<HMACV3> m_hmac;
    std::optional<Bytes> m_pendingHeader;
    MessageState m_state;
};

} // namespace kesh::Cryptor
