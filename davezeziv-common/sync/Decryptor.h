#pragma once

#include "davezeziv-common/sync/CryptorType.h"
#include "davezeziv-common/sync/MessageState.h"
#include "davezeziv-common/sync/VersionedDecryptorType.h"
#include "platform/memory/Bytes.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace kesh::Cryptor {

// Reads a password-form container of any known version: the leading bytes choose the version's
// decryptor, which then reads the whole message. A message no version recognises fails with
// unknownHeader; the chosen decryptor reports the rest (see DecryptorV3).
class Decryptor final : public CryptorType {
public:
    explicit Decryptor(std::string_view password);
    ~Decryptor() override;

    Bytes decrypt(std::span<const std::uint8_t> data);
    Bytes update(std::span<const std::uint8_t> data) override;
    Bytes finalData() override;

private:
    Bytes consume(std::span<const std::uint8_t> data);

    // The versions that may still match, in order of preference.
    std::vector<VersionedDecryptorType> m_decryptors;
    // Leading bytes held until a version is chosen; never more than the longest preamble.
    Bytes m_buffer;
    std::unique_ptr<CryptorType> m_decryptor;
    Bytes m_password;
    MessageState m_state;
};

} // namespace kesh::Cryptor
