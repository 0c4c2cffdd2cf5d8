/*
 * Implements oneShot as a single update with all the data, followed by finalData's bytes appended
 * to that output.
 */
#include "davezeziv-common/sync/CryptorType.h"

namespace kesh::Cryptor {

Bytes oneShot(CryptorType& cryptor, std::span<const std::uint8_t> data) {
    Bytes result = cryptor.update(data);
    const Bytes last = cryptor.finalData();
    result.insert(result.end(), last.begin(), last.end());
    return result;
}

} // namespace kesh::Cryptor
