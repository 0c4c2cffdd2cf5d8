#pragma once

#include "davezeziv-common/sync/Credential.h"
#include "davezeziv-common/sync/CryptorType.h"
#include "davezeziv-common/sync/MessageState.h"
#include "platform/memory/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace kesh {
class DecryptorEngineV3;
} // namespace kesh

namespace kesh::Cryptor {

// Reads a version-3 container in pieces. Pieces returned by update are not authenticated yet;
// only a successful finalData vouches for the message. Errors: unknownHeader (version byte),
// invalidCredentialType (options byte does not match the credential), messageTooShort (the
// header never completed), hmacMismatch (wrong password or altered bytes).
class DecryptorV3 final : public CryptorType {
public:
    static constexpr std::size_t preambleSize = 1;
    static bool canDecrypt(std::span<const std::uint8_t> preamble);

    explicit DecryptorV3(std::string_view password);
    // Two 32-byte keys (std::invalid_argument otherwise).
    DecryptorV3(std::span<const std::uint8_t> encryptionKey, std::span<const std::uint8_t> hmacKey);
    ~DecryptorV3() override;

    Bytes decrypt(std::span<const std::uint8_t> data);
    Bytes update(std::span<const std::uint8_t> data) override;
    Bytes finalData() override;

private:
    std::size_t headerSize() const;
    Bytes consume(std::span<const std::uint8_t> data);
    void makeEngine(std::span<const std::uint8_t> header);

    // Header bytes gathered while the header is incomplete; never more than the header.
    Bytes m_buffer;
    std::unique_ptr<DecryptorEngineV3> m_decryptorEngine;
    Credential m_credential;
    MessageState m_state;
};

} // namespace kesh::Cryptor
