#pragma once

#include "davezeziv-common/sync/CryptorType.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace kesh {

// A container version the dispatching decryptor can choose: how many leading bytes it needs to
// recognise its messages, the test, and how to make a decryptor for a password.
struct VersionedDecryptorType {
    std::size_t preambleSize;
    bool (*canDecrypt)(std::span<const std::uint8_t> preamble);
    std::unique_ptr<Cryptor::CryptorType> (*make)(std::string_view password);
};

// The entry for a decryptor class with static preambleSize and canDecrypt and a password
// constructor.
template <typename Decryptor>
constexpr VersionedDecryptorType versionedDecryptorType() {
    return {Decryptor::preambleSize, &Decryptor::canDecrypt,
            [](std::string_view password) -> std::unique_ptr<Cryptor::CryptorType> {
                return std::make_unique<Decryptor>(password);
            }};
}

} // namespace kesh
