#pragma once

#include "davezeziv-common/sync/CryptorType.h"
#include "davezeziv-common/sync/EncryptorV3.h"
#include "platform/memory/Bytes.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace kesh::Cryptor {

// Writes a password-form container in the current version (3). The caller keeps the password
// non-empty. Never throws a CryptorError.
class Encryptor final : public CryptorType {
public:
    explicit Encryptor(std::string_view password);

    Bytes encrypt(std::span<const std::uint8_t> data);
    Bytes update(std::span<const std::uint8_t> data) override;
    Bytes finalData() override;

private:
    EncryptorV3 m_encryptor;
};

} // namespace kesh::Cryptor
