#include "common/CryptoHelper.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <string.h>

namespace kesh {
namespace {

struct HashInfo {
    const char* name;
    std::size_t digestLength;
};

// Indexed by the platform's HMAC identifier.
constexpr std::array<HashInfo, 6> kHashes{{
    {"SHA1", 20},
    {"MD5", 16},
    {"SHA256", 32},
    {"SHA384", 48},
    {"SHA512", 64},
    {"SHA224", 28},
}};

constexpr std::size_t kMaxBlockSize = 128;
constexpr std::size_t kMaxDigestLength = 64;

[[noreturn]] void cryptoFailure(const char* what) {
    std::fprintf(stderr, "SECURITY FAILURE: Could not %s\n", what);
    std::abort();
}

// Fetching an algorithm costs more than hashing a short message, so each is fetched once.
const EVP_MD* digestFor(std::size_t identifier) {
    struct Fetched {
        std::array<EVP_MD*, kHashes.size()> digests{};
        Fetched() {
            for (std::size_t i = 0; i < kHashes.size(); ++i) {
                digests[i] = EVP_MD_fetch(nullptr, kHashes[i].name, nullptr);
            }
        }
        ~Fetched() {
            for (EVP_MD* md : digests) {
                EVP_MD_free(md);
            }
        }
    };
    static const Fetched fetched;
    const EVP_MD* md = fetched.digests[identifier];
    if (md == nullptr) {
        cryptoFailure("load a hash algorithm");
    }
    return md;
}

// One digest context per thread, reused across codes.
EVP_MD_CTX* threadDigestContext() {
    struct Context {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        ~Context() { EVP_MD_CTX_free(ctx); }
    };
    thread_local Context context;
    if (context.ctx == nullptr) {
        cryptoFailure("allocate a hash context");
    }
    return context.ctx;
}

void digestParts(EVP_MD_CTX* ctx, const EVP_MD* md, const unsigned char* first,
                 std::size_t firstLength, const unsigned char* second, std::size_t secondLength,
                 unsigned char* out) {
    if (EVP_DigestInit_ex2(ctx, md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx, first, firstLength) != 1 ||
        EVP_DigestUpdate(ctx, second, secondLength) != 1 ||
        EVP_DigestFinal_ex(ctx, out, nullptr) != 1) {
        cryptoFailure("compute a hash");
    }
}

// K0 of RFC 2104: the key, hashed when longer than a block, zero-padded to the block size.
std::size_t blockKey(const EVP_MD* md, const Bytes& key,
                     std::array<unsigned char, kMaxBlockSize>& pad) {
    const auto blockSize = static_cast<std::size_t>(EVP_MD_get_block_size(md));
    pad.fill(0);
    if (key.size() > blockSize) {
        digestParts(threadDigestContext(), md, key.data(), key.size(), nullptr, 0, pad.data());
    } else {
        std::copy(key.begin(), key.end(), pad.begin());
    }
    return blockSize;
}

void xorPad(std::array<unsigned char, kMaxBlockSize>& pad, std::size_t blockSize,
            unsigned char mask) {
    for (std::size_t i = 0; i < blockSize; ++i) {
        pad[i] ^= mask;
    }
}

// HMAC from scratch: four compressions on the thread's context, nothing kept.
void hmacOnce(const EVP_MD* md, const Bytes& key, const unsigned char* message,
              std::size_t messageLength, unsigned char* out) {
    EVP_MD_CTX* ctx = threadDigestContext();
    std::array<unsigned char, kMaxBlockSize> pad;
    const std::size_t blockSize = blockKey(md, key, pad);
    std::array<unsigned char, kMaxDigestLength> inner{};
    xorPad(pad, blockSize, 0x36);
    digestParts(ctx, md, pad.data(), blockSize, message, messageLength, inner.data());
    xorPad(pad, blockSize, 0x36 ^ 0x5c);
    digestParts(ctx, md, pad.data(), blockSize, inner.data(),
                static_cast<std::size_t>(EVP_MD_get_size(md)), out);
    OPENSSL_cleanse(pad.data(), pad.size());
    OPENSSL_cleanse(inner.data(), inner.size());
}

// A key seen on this thread and, from its second use on, the hash states after absorbing its
// inner and outer pads: later HMACs under it start from copies of them and save two of their
// four compressions.
class KeyedHmac {
public:
    KeyedHmac() = default;
    KeyedHmac(const KeyedHmac&) = delete;
    KeyedHmac& operator=(const KeyedHmac&) = delete;
    ~KeyedHmac() {
        // Freeing a provider digest context clears its state.
        EVP_MD_CTX_free(m_inner);
        EVP_MD_CTX_free(m_outer);
    }

    // The fingerprint spares comparing whole keys against every entry.
    bool remembers(std::uint64_t identifier, std::size_t fingerprint, const Bytes& key) const {
        return m_remembered && fingerprint == m_fingerprint && identifier == m_identifier &&
               key == m_key;
    }

    // Forgets the previous key. Storage and contexts are reused, so turnover costs no allocation
    // once the entry is warm.
    void remember(std::uint64_t identifier, std::size_t fingerprint, const Bytes& key) {
        m_remembered = m_keyed = false;
        if (!m_key.empty()) {
            explicit_bzero(m_key.data(), m_key.size());
        }
        m_key.assign(key.begin(), key.end());
        m_identifier = identifier;
        m_fingerprint = fingerprint;
        m_remembered = true;
    }

    void compute(const EVP_MD* md, const unsigned char* message, std::size_t messageLength,
                 unsigned char* out) {
        if (!m_keyed) {
            absorbPads(md);
        }
        EVP_MD_CTX* ctx = threadDigestContext();
        std::array<unsigned char, kMaxDigestLength> inner{};
        unsigned int innerLength = 0;
        if (EVP_MD_CTX_copy_ex(ctx, m_inner) != 1 ||
            EVP_DigestUpdate(ctx, message, messageLength) != 1 ||
            EVP_DigestFinal_ex(ctx, inner.data(), &innerLength) != 1 ||
            EVP_MD_CTX_copy_ex(ctx, m_outer) != 1 ||
            EVP_DigestUpdate(ctx, inner.data(), innerLength) != 1 ||
            EVP_DigestFinal_ex(ctx, out, nullptr) != 1) {
            cryptoFailure("compute a hash");
        }
        OPENSSL_cleanse(inner.data(), inner.size());
    }

private:
    void absorbPads(const EVP_MD* md) {
        if (m_inner == nullptr) {
            m_inner = EVP_MD_CTX_new();
            m_outer = EVP_MD_CTX_new();
            if (m_inner == nullptr || m_outer == nullptr) {
                cryptoFailure("allocate a hash context");
            }
        }
        std::array<unsigned char, kMaxBlockSize> pad;
        const std::size_t blockSize = blockKey(md, m_key, pad);
        xorPad(pad, blockSize, 0x36);
        absorb(m_inner, md, pad.data(), blockSize);
        xorPad(pad, blockSize, 0x36 ^ 0x5c);
        absorb(m_outer, md, pad.data(), blockSize);
        OPENSSL_cleanse(pad.data(), pad.size());
        m_keyed = true;
    }

    static void absorb(EVP_MD_CTX* ctx, const EVP_MD* md, const unsigned char* block,
                       std::size_t blockSize) {
        if (EVP_DigestInit_ex2(ctx, md, nullptr) != 1 ||
            EVP_DigestUpdate(ctx, block, blockSize) != 1) {
            cryptoFailure("compute a hash");
        }
    }

    bool m_remembered = false;
    bool m_keyed = false;
    std::uint64_t m_identifier = 0;
    std::size_t m_fingerprint = 0;
    Bytes m_key;
    EVP_MD_CTX* m_inner = nullptr;
    EVP_MD_CTX* m_outer = nullptr;
};

// Codes are asked for the same tokens at every tick, so keys are kept per thread. A key is keyed
// only when it comes back: a list longer than the table then costs no more than plain HMAC.
// Replacement is round-robin.
void hmac(std::uint64_t identifier, const Bytes& key, const unsigned char* message,
          std::size_t messageLength, unsigned char* out) {
    struct Table {
        std::array<KeyedHmac, 32> entries;
        std::size_t next = 0;
    };
    thread_local Table table;
    const EVP_MD* md = digestFor(identifier);
    const std::size_t fingerprint = std::hash<std::string_view>{}(stringView(key));
    for (auto& entry : table.entries) {
        if (entry.remembers(identifier, fingerprint, key)) {
            entry.compute(md, message, messageLength, out);
            return;
        }
    }
    table.entries[table.next].remember(identifier, fingerprint, key);
    table.next = (table.next + 1) % table.entries.size();
    hmacOnce(md, key, message, messageLength, out);
}

} // namespace

std::uint64_t CryptoHelper::getCodeWithSecret(const Bytes& secret, std::uint64_t counter,
                                              std::uint64_t algorithm) {
    if (algorithm >= kHashes.size()) {
        return 0;
    }
    std::array<unsigned char, 8> message{};
    for (std::size_t i = 0; i < message.size(); ++i) {
        message[i] = static_cast<unsigned char>(counter >> (8 * (7 - i)));
    }

    const std::size_t length = kHashes[algorithm].digestLength;
    std::array<unsigned char, kMaxDigestLength> digest{};
    hmac(algorithm, secret, message.data(), message.size(), digest.data());

    const std::size_t offset = digest[length - 1] & 0x0f;
    std::uint64_t value = 0;
    if (offset + 4 <= length) {
        value = (std::uint64_t{digest[offset]} << 24 | std::uint64_t{digest[offset + 1]} << 16 |
                 std::uint64_t{digest[offset + 2]} << 8 | std::uint64_t{digest[offset + 3]}) &
                0x7fffffff;
    }
    OPENSSL_cleanse(digest.data(), digest.size());
    return value;
}

Bytes CryptoHelper::getMD5HashOfData(const Bytes& data) {
    Bytes digest(16);
    digestParts(threadDigestContext(), digestFor(1), data.data(), data.size(), nullptr, 0,
                digest.data());
    return digest;
}

} // namespace kesh
