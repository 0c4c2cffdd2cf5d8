#include "common/CryptoHelper.h"

#include <array>
#include <cstdio>
#include <cstdlib>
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

// The hash states after absorbing the inner and the outer key pad (RFC 2104): every later HMAC
// under the same key starts from copies of them and saves two of its four compressions.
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

    bool matches(std::uint64_t identifier, const Bytes& key) const {
        return m_keyed && identifier == m_identifier && key == m_key;
    }

    // Contexts and key storage are reused: a cold key costs no allocation once warmed up.
    void rekey(std::uint64_t identifier, const EVP_MD* md, const Bytes& key) {
        if (m_inner == nullptr) {
            m_inner = EVP_MD_CTX_new();
            m_outer = EVP_MD_CTX_new();
            if (m_inner == nullptr || m_outer == nullptr) {
                cryptoFailure("allocate a hash context");
            }
        }
        m_keyed = false;
        if (!m_key.empty()) {
            explicit_bzero(m_key.data(), m_key.size());
        }
        m_key.assign(key.begin(), key.end());
        m_identifier = identifier;

        const auto blockSize = static_cast<std::size_t>(EVP_MD_get_block_size(md));
        std::array<unsigned char, kMaxBlockSize> pad{};
        if (key.size() > blockSize) {
            digestParts(threadDigestContext(), md, key.data(), key.size(), nullptr, 0, pad.data());
        } else {
            std::copy(key.begin(), key.end(), pad.begin());
        }
        absorbPad(m_inner, md, pad.data(), blockSize, 0x36);
        absorbPad(m_outer, md, pad.data(), blockSize, 0x36 ^ 0x5c);
        OPENSSL_cleanse(pad.data(), pad.size());
        m_keyed = true;
    }

    void compute(const unsigned char* message, std::size_t messageLength,
                 unsigned char* out) const {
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
    // XORs the pad in place with the mask, then hashes it as the first block.
    static void absorbPad(EVP_MD_CTX* ctx, const EVP_MD* md, unsigned char* pad,
                          std::size_t blockSize, unsigned char mask) {
        for (std::size_t i = 0; i < blockSize; ++i) {
            pad[i] ^= mask;
        }
        if (EVP_DigestInit_ex2(ctx, md, nullptr) != 1 ||
            EVP_DigestUpdate(ctx, pad, blockSize) != 1) {
            cryptoFailure("compute a hash");
        }
    }

    bool m_keyed = false;
    std::uint64_t m_identifier = 0;
    Bytes m_key;
    EVP_MD_CTX* m_inner = nullptr;
    EVP_MD_CTX* m_outer = nullptr;
};

// The keys used last on this thread. Codes are asked for the same few tokens at every tick, so
// a handful of entries covers a whole token list; replacement is round-robin.
const KeyedHmac& keyedHmacFor(std::uint64_t identifier, const Bytes& key) {
    struct Cache {
        std::array<KeyedHmac, 16> entries;
        std::size_t next = 0;
    };
    thread_local Cache cache;
    for (const auto& entry : cache.entries) {
        if (entry.matches(identifier, key)) {
            return entry;
        }
    }
    KeyedHmac& slot = cache.entries[cache.next];
    cache.next = (cache.next + 1) % cache.entries.size();
    slot.rekey(identifier, digestFor(identifier), key);
    return slot;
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
    keyedHmacFor(algorithm, secret).compute(message.data(), message.size(), digest.data());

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
