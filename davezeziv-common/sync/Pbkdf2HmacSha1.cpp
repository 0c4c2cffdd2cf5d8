// The per-round work is two single-block compressions from saved states, which only OpenSSL's
// low-level SHA-1 interface offers; EVP copies whole digest contexts instead.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "davezeziv-common/sync/Pbkdf2HmacSha1.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace kesh {
namespace {

constexpr std::size_t kBlockSize = SHA_CBLOCK;
constexpr std::size_t kDigestSize = SHA_DIGEST_LENGTH;

using Block = std::array<unsigned char, kBlockSize>;
using Digest = std::array<unsigned char, kDigestSize>;

// Wipes what it guards when the derivation leaves, whichever way it leaves.
class Scrubbed {
public:
    Scrubbed(void* data, std::size_t size)
        : m_data(data)
        , m_size(size) {}
    ~Scrubbed() { OPENSSL_cleanse(m_data, m_size); }
    Scrubbed(const Scrubbed&) = delete;
    Scrubbed& operator=(const Scrubbed&) = delete;

private:
    void* m_data;
    std::size_t m_size;
};

void storeState(const SHA_CTX& state, unsigned char* out) {
    const SHA_LONG words[] = {state.h0, state.h1, state.h2, state.h3, state.h4};
    for (std::size_t i = 0; i < 5; ++i) {
        out[4 * i] = static_cast<unsigned char>(words[i] >> 24);
        out[4 * i + 1] = static_cast<unsigned char>(words[i] >> 16);
        out[4 * i + 2] = static_cast<unsigned char>(words[i] >> 8);
        out[4 * i + 3] = static_cast<unsigned char>(words[i]);
    }
}

// A block holding a digest as the whole message after one absorbed pad block: the digest, the
// 0x80 terminator, zeros and the bit length (64 + 20 bytes) in the last two bytes.
Block digestBlockTemplate() {
    Block block{};
    block[kDigestSize] = 0x80;
    constexpr std::size_t bits = (kBlockSize + kDigestSize) * 8;
    block[kBlockSize - 2] = static_cast<unsigned char>(bits >> 8);
    block[kBlockSize - 1] = static_cast<unsigned char>(bits);
    return block;
}

// HMAC of a digest-sized message, from the saved pad states; the result lands in `block`'s
// first bytes, ready for the next round.
void hmacDigestBlock(const SHA_CTX& inner, const SHA_CTX& outer, Block& block, SHA_CTX& work) {
    work = inner;
    SHA1_Transform(&work, block.data());
    storeState(work, block.data());
    work = outer;
    SHA1_Transform(&work, block.data());
    storeState(work, block.data());
}

} // namespace

int pbkdf2HmacSha1(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                   std::uint32_t rounds, std::span<std::uint8_t> key) {
    std::fill(key.begin(), key.end(), 0);
    if (rounds == 0) {
        return 0;
    }

    SHA_CTX inner;
    SHA_CTX outer;
    SHA_CTX work;
    Block pad{};
    Block block = digestBlockTemplate();
    Digest sum{};
    const Scrubbed scrubInner(&inner, sizeof inner);
    const Scrubbed scrubOuter(&outer, sizeof outer);
    const Scrubbed scrubWork(&work, sizeof work);
    const Scrubbed scrubPad(pad.data(), pad.size());
    const Scrubbed scrubBlock(block.data(), block.size());
    const Scrubbed scrubSum(sum.data(), sum.size());

    // K0 of RFC 2104: a password longer than a block is replaced by its digest.
    if (password.size() > kBlockSize) {
        if (SHA1_Init(&work) != 1 || SHA1_Update(&work, password.data(), password.size()) != 1 ||
            SHA1_Final(pad.data(), &work) != 1) {
            return 0;
        }
    } else {
        std::copy(password.begin(), password.end(), pad.begin());
    }
    for (auto& byte : pad) {
        byte ^= 0x36;
    }
    if (SHA1_Init(&inner) != 1 || SHA1_Update(&inner, pad.data(), pad.size()) != 1) {
        return 0;
    }
    for (auto& byte : pad) {
        byte ^= 0x36 ^ 0x5c;
    }
    if (SHA1_Init(&outer) != 1 || SHA1_Update(&outer, pad.data(), pad.size()) != 1) {
        return 0;
    }

    std::size_t written = 0;
    for (std::uint32_t index = 1; written < key.size(); ++index) {
        // U1 = HMAC(password, salt || INT(index)): the salt has any length, so the general path.
        const unsigned char counter[] = {
            static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
            static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
        work = inner;
        if (SHA1_Update(&work, salt.data(), salt.size()) != 1 ||
            SHA1_Update(&work, counter, sizeof counter) != 1 ||
            SHA1_Final(block.data(), &work) != 1) {
            std::fill(key.begin(), key.end(), 0);
            return 0;
        }
        work = outer;
        if (SHA1_Update(&work, block.data(), kDigestSize) != 1 ||
            SHA1_Final(block.data(), &work) != 1) {
            std::fill(key.begin(), key.end(), 0);
            return 0;
        }
        // SHA1_Final writes only the digest: the padding after it in `block` is intact.
        std::copy_n(block.begin(), kDigestSize, sum.begin());

        for (std::uint32_t round = 1; round < rounds; ++round) {
            hmacDigestBlock(inner, outer, block, work);
            for (std::size_t i = 0; i < kDigestSize; ++i) {
                sum[i] ^= block[i];
            }
        }
        const std::size_t take = std::min(kDigestSize, key.size() - written);
        std::copy_n(sum.begin(), take, key.begin() + static_cast<std::ptrdiff_t>(written));
        written += take;
    }
    return 1;
}

} // namespace kesh
