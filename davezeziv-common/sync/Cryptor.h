#pragma once

#include "davezeziv-common/sync/CryptorError.h"
#include "platform/memory/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kesh::Cryptor {

// The password-form container of `data`, with fresh salts and IV. Passwords are UTF-8 text.
Bytes encrypt(std::span<const std::uint8_t> data, std::string_view password);
// The plaintext of a container, returned only once the whole message is authenticated; throws
// CryptorError otherwise.
Bytes decrypt(std::span<const std::uint8_t> data, std::string_view password);
// Bytes from the operating system's secure random source; stops the process if it fails.
Bytes randomData(std::size_t length);

} // namespace kesh::Cryptor
