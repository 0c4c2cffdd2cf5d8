/*
 * Entry points that build a new Encryptor or Decryptor from the password for each call, and a
 * random-byte source over OpenSSL.
 */
#include "davezeziv-common/sync/Cryptor.h"

#include "davezeziv-common/sync/Decryptor.h"
#include "davezeziv-common/sync/Encryptor.h"
#include "davezeziv-common/sync/SecurityFailure.h"

#include <algorithm>
#include <climits>
#include <openssl/rand.h>

namespace kesh::Cryptor {

Bytes encrypt(std::span<const std::uint8_t> data, std::string_view password) {
    return Encryptor(password).encrypt(data);
}

Bytes decrypt(std::span<const std::uint8_t> data, std::string_view password) {
    return Decryptor(password).decrypt(data);
}

Bytes randomData(std::size_t length) {
    Bytes data(length);
    // RAND_bytes counts in int.
    for (std::size_t done = 0; done < length;) {
        // Slices of at most INT_MAX bytes keep the cast in range; a zero length skips the loop and
        // returns empty data.
        const std::size_t slice = std::min<std::size_t>(length - done, INT_MAX);
        const int status = RAND_bytes(data.data() + done, static_cast<int>(slice));
        if (status != 1) {
            secureRandomFailure(status);
        }
        done += slice;
    }
    return data;
}

} // namespace kesh::Cryptor
