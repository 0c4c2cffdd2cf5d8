#pragma once

#include "davezeziv-common/sync/CryptorOperation.h"
#include "platform/memory/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <openssl/types.h>
#include <span>

namespace kesh {

// One AES-256-CBC pass with PKCS#7 padding in one direction, fed in pieces. Output is appended
// to the caller's bytes, so a piece is written once, where it will be returned from.
class Engine final {
public:
    // A 32-byte key and a 16-byte IV; other sizes throw std::invalid_argument.
    Engine(CryptorOperation operation, std::span<const std::uint8_t> key,
           std::span<const std::uint8_t> iv);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The most bytes one step can produce for that many more input bytes, the final block
    // included.
    static std::size_t sizeBuffer(std::size_t dataLength);
    // Appends what the cipher produced for `data`: CBC holds back an incomplete block (and,
    // decrypting, the last full one), so that may be nothing.
    void update(std::span<const std::uint8_t> data, Bytes& out);
    // Appends the last bytes: the padded final block, or the plaintext's end without its
    // padding. False, with nothing appended, when decryption meets malformed padding or a partial
    // block.
    bool finalData(Bytes& out);

private:
    EVP_CIPHER_CTX* m_cryptor = nullptr;
};

} // namespace kesh
