#include "davezeziv-common/sync/CryptorEngine.h"

#include <algorithm>
#include <new>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <stdexcept>

namespace kesh {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kBlockSize = 16;
// EVP counts in int; larger pieces go through in slices.
constexpr std::size_t kMaxSlice = std::size_t{1} << 30;

// Fetching is a provider lookup: done once for the process.
const EVP_CIPHER* aes256Cbc() {
    struct Fetched {
        EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
        ~Fetched() { EVP_CIPHER_free(cipher); }
    };
    static const Fetched fetched;
    if (fetched.cipher == nullptr) {
        throw std::runtime_error("AES-256-CBC is not available");
    }
    return fetched.cipher;
}

} // namespace

Engine::Engine(CryptorOperation operation, std::span<const std::uint8_t> key,
               std::span<const std::uint8_t> iv) {
    if (key.size() != kKeySize || iv.size() != kBlockSize) {
        throw std::invalid_argument("AES-256-CBC needs a 32-byte key and a 16-byte IV");
    }
    const EVP_CIPHER* cipher = aes256Cbc();
    m_cryptor = EVP_CIPHER_CTX_new();
    if (m_cryptor == nullptr) {
        throw std::bad_alloc();
    }
    const int encrypting = operation == CryptorOperation::encrypt ? 1 : 0;
    // PKCS#7 padding is EVP's default for block ciphers.
    if (EVP_CipherInit_ex2(m_cryptor, cipher, key.data(), iv.data(), encrypting, nullptr) != 1) {
        EVP_CIPHER_CTX_free(m_cryptor);
        throw std::runtime_error("could not start AES-256-CBC");
    }
}

Engine::~Engine() {
    // Freeing the context wipes its key schedule.
    EVP_CIPHER_CTX_free(m_cryptor);
}

std::size_t Engine::sizeBuffer(std::size_t dataLength) {
    // One block more than the input covers both an update (a held-back block) and the final
    // step (a whole padding block).
    return dataLength + kBlockSize;
}

void Engine::update(std::span<const std::uint8_t> data, Bytes& out) {
    std::size_t produced = out.size();
    out.resize(produced + sizeBuffer(data.size()));
    while (!data.empty()) {
        const std::size_t slice = std::min(data.size(), kMaxSlice);
        int moved = 0;
        // CBC in either direction cannot fail on an update; what it reports produced is what
        // it produced.
        EVP_CipherUpdate(m_cryptor, out.data() + produced, &moved, data.data(),
                         static_cast<int>(slice));
        produced += static_cast<std::size_t>(std::max(moved, 0));
        data = data.subspan(slice);
    }
    out.resize(produced);
}

bool Engine::finalData(Bytes& out) {
    const std::size_t produced = out.size();
    out.resize(produced + sizeBuffer(0));
    int moved = 0;
    // A refused final block is an answer, not a fault: its error entry is not left in the
    // thread's OpenSSL error queue for unrelated code to find.
    ERR_set_mark();
    const bool finished = EVP_CipherFinal_ex(m_cryptor, out.data() + produced, &moved) == 1;
    ERR_pop_to_mark();
    const std::size_t end =
        produced + (finished ? static_cast<std::size_t>(std::max(moved, 0)) : 0);
    // A refused final block may have left bytes behind the new end.
    OPENSSL_cleanse(out.data() + end, out.size() - end);
    out.resize(end);
    return finished;
}

} // namespace kesh
