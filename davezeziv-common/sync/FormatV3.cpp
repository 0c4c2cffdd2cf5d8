/*
 * Derives a 32-byte key from a password and a salt with PBKDF2-HMAC-SHA1; a failed derivation goes
 * to keyDerivationFailure.
 */
#include "davezeziv-common/sync/FormatV3.h"

#include "davezeziv-common/sync/Pbkdf2HmacSha1.h"
#include "davezeziv-common/sync/SecurityFailure.h"

namespace kesh::Cryptor {

Bytes FormatV3::makeKey(std::string_view password, std::span<const std::uint8_t> salt) {
    Bytes key(keySize);
    const std::span<const std::uint8_t> passwordBytes(
        reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
    const int status = pbkdf2HmacSha1(passwordBytes, salt, pbkdf2Rounds, key);
    // Status 1 is success; any other status is passed on together with the key length.
    if (status != 1) {
        keyDerivationFailure(status, key.size());
    }
    return key;
}

} // namespace kesh::Cryptor
