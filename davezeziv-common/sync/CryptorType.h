#pragma once

#include "platform/memory/Bytes.h"

#include <cstdint>
#include <span>

namespace kesh::Cryptor {

// A streaming encryptor or decryptor for one message: any number of update calls, then one
// finalData. The message is every returned piece, in call order.
class CryptorType {
public:
    virtual ~CryptorType() = default;
    CryptorType(const CryptorType&) = delete;
    CryptorType& operator=(const CryptorType&) = delete;

    virtual Bytes update(std::span<const std::uint8_t> data) = 0;
    virtual Bytes finalData() = 0;

protected:
    CryptorType() = default;
};

// The whole message at once: update with all of `data`, then finalData. Nothing is returned
// unless finalData succeeds.
Bytes oneShot(CryptorType& cryptor, std::span<const std::uint8_t> data);

} // namespace kesh::Cryptor
