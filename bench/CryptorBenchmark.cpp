/*
 * Times the project's Cryptor against bare OpenSSL in three pairs. The first pair is a single
 * PBKDF2 derivation. The second is one-shot decryption of a 512,000-byte payload against the two
 * derivations alone. The third is streaming decryption of a 64 MiB container fed in 64 KiB pieces.
 * pattern supplies deterministic input, and streamContainer seals the stream once for both
 * streaming benchmarks. streamWithPeak times only the decryption, and in untimed steps around it
 * resets and reads /proc to record how far the peak resident set rose above the resident set just
 * before.
 */
#include "davezeziv-common/sync/Cryptor.h"
#include "davezeziv-common/sync/Decryptor.h"
#include "davezeziv-common/sync/Encryptor.h"
#include "davezeziv-common/sync/FormatV3.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kPassword = "correct horse battery staple";
constexpr int kRounds = 10000;
constexpr std::size_t kPayload = 512000;
// 64 << 20 is 64 MiB and kPiece below is 64 << 10 = 64 KiB, so the sealed stream is built from
// 1024 pieces.
constexpr std::size_t kStreamLength = std::size_t{64} << 20;
constexpr std::size_t kPiece = std::size_t{64} << 10;

kesh::Bytes pattern(std::size_t length) {
    kesh::Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Byte i is the low 8 bits of i*131+7, giving 7, 138, 13, and so on, so the data is
        // neither constant nor all zero.
        bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    return bytes;
}

// PBKDF2 with HMAC-SHA1 over kPassword, kRounds iterations, writing 32 bytes into key, which must
// have room for 32; the return value is not checked.
void opensslPbkdf2(std::span<const std::uint8_t> salt, unsigned char* key) {
    PKCS5_PBKDF2_HMAC(kPassword.data(), static_cast<int>(kPassword.size()), salt.data(),
                      static_cast<int>(salt.size()), kRounds, EVP_sha1(), 32, key);
}

// --- One derivation -------------------------------------------------------------------------

void BM_Pbkdf2_Kesh(benchmark::State& state) {
    const kesh::Bytes salt = pattern(8);
    for (auto _ : state) {
        kesh::Bytes key = kesh::Cryptor::FormatV3::makeKey(kPassword, salt);
        // DoNotOptimize on the key's buffer keeps the derivation from being dropped as unused.
        benchmark::DoNotOptimize(key.data());
    }
}
BENCHMARK(BM_Pbkdf2_Kesh)->Unit(benchmark::kMicrosecond);

void BM_Pbkdf2_OpenSSL(benchmark::State& state) {
    const kesh::Bytes salt = pattern(8);
    unsigned char key[32];
    for (auto _ : state) {
        opensslPbkdf2(salt, key);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_Pbkdf2_OpenSSL)->Unit(benchmark::kMicrosecond);

// --- Opening a token payload: the whole one-shot decryption against its floor, the two
// derivations every password-form message needs -------------------------------------------------

void BM_DecryptPayload512k_Kesh(benchmark::State& state) {
    const kesh::Bytes plain = pattern(kPayload);
    // Sealed once outside the loop, so only decryption is timed; every iteration opens the same
    // message with the same password.
    const kesh::Bytes sealed = kesh::Cryptor::encrypt(plain, kPassword);
    for (auto _ : state) {
        kesh::Bytes opened = kesh::Cryptor::decrypt(sealed, kPassword);
        benchmark::DoNotOptimize(opened.data());
    }
    // Throughput counts the sealed size, container overhead included, not the 512,000 plaintext
    // bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sealed.size()));
}
BENCHMARK(BM_DecryptPayload512k_Kesh)->Unit(benchmark::kMicrosecond);

void BM_DecryptPayload512k_Pbkdf2Twice(benchmark::State& state) {
    const kesh::Bytes encryptionSalt = pattern(8);
    // The salt contents do not change the amount of work; both salts are 8 bytes, like those the
    // Evp stream benchmark reads from the container.
    const kesh::Bytes hmacSalt(8, 0x5A);
    unsigned char keys[2][32];
    for (auto _ : state) {
        opensslPbkdf2(encryptionSalt, keys[0]);
        opensslPbkdf2(hmacSalt, keys[1]);
        benchmark::DoNotOptimize(keys);
    }
}
BENCHMARK(BM_DecryptPayload512k_Pbkdf2Twice)->Unit(benchmark::kMicrosecond);

// --- Streaming 64 MiB in 64 KiB pieces: time, and how much the peak resident set grows -----

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind with position 0 is a prefix test on the field name plus colon; stol skips the
        // spaces after it and stops at the unit, so "VmRSS:   12345 kB" gives 12345.
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    // -1 when the file cannot be read or has no such field; streamWithPeak treats a negative start
    // as failure.
    return -1;
}

// Hands free heap pages back and lowers the peak resident set to the current one, so that VmHWM
// afterwards is the peak of what ran in between, counted from pages actually in use.
bool resetPeak() {
    malloc_trim(0);
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    // A failed open or write leaves the stream failed, which yields false here.
    return static_cast<bool>(clearRefs);
}

const kesh::Bytes& streamContainer() {
    // Built on the first call and kept for the process; streamWithPeak calls it before its loop,
    // so building it is neither timed nor counted in the peak growth.
    static const kesh::Bytes sealed = [] {
        kesh::Cryptor::Encryptor encryptor(kPassword);
        const kesh::Bytes piece = pattern(kPiece);
        kesh::Bytes out;
        // Room for the plaintext plus headroom for what the encryptor adds, so the appends need
        // not keep growing the buffer.
        out.reserve(kStreamLength + 256);
        for (std::size_t done = 0; done < kStreamLength; done += kPiece) {
            const kesh::Bytes sealedPiece = encryptor.update(piece);
            out.insert(out.end(), sealedPiece.begin(), sealedPiece.end());
        }
        // The bytes from finalData go last; without them the decryption benchmarks would not get
        // the full kStreamLength back.
        const kesh::Bytes last = encryptor.finalData();
        out.insert(out.end(), last.begin(), last.end());
        return out;
    }();
    return sealed;
}

// Runs `decryptAll` over the container in 64 KiB pieces and reports the peak growth.
template <typename Decrypt>
void streamWithPeak(benchmark::State& state, Decrypt&& decryptAll) {
    const kesh::Bytes& sealed = streamContainer();
    long peakGrowth = 0;
    for (auto _ : state) {
        // Pausing keeps the reset, the /proc reads and the peak update out of the measured time.
        state.PauseTiming();
        const bool reset = resetPeak();
        const long before = statusKiB("VmRSS");
        state.ResumeTiming();
        decryptAll(sealed);
        state.PauseTiming();
        // This check runs only after one decryption has already been timed; on failure the loop
        // stops there.
        if (!reset || before < 0) {
            state.SkipWithError("cannot read or reset the peak resident set");
            break;
        }
        // Growth is VmHWM minus the start, e.g. 80,000 KiB before and a peak of 80,400 KiB gives
        // 400; the largest growth over all iterations is kept.
        peakGrowth = std::max(peakGrowth, statusKiB("VmHWM") - before);
        state.ResumeTiming();
    }
    state.counters["peak_growth_KiB"] = static_cast<double>(peakGrowth);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sealed.size()));
}

void BM_DecryptStream64MiB_Kesh(benchmark::State& state) {
    streamWithPeak(state, [&](const kesh::Bytes& sealed) {
        kesh::Cryptor::Decryptor decryptor(kPassword);
        std::size_t plain = 0;
        // The sealed bytes are cut at 64 KiB boundaries with no regard to header or trailer, so
        // the decryptor gets pieces that split them.
        for (std::size_t offset = 0; offset < sealed.size(); offset += kPiece) {
            const auto piece =
                std::span(sealed).subspan(offset, std::min(kPiece, sealed.size() - offset));
            plain += decryptor.update(piece).size();
        }
        plain += decryptor.finalData().size();
        // The lengths from every update and from finalData must add up to the 64 MiB that was
        // sealed, or the run is marked as an error.
        if (plain != kStreamLength) {
            state.SkipWithError("wrong plaintext length");
        }
    });
}
BENCHMARK(BM_DecryptStream64MiB_Kesh)->Unit(benchmark::kMillisecond);

// The same work on bare OpenSSL: both derivations, AES-256-CBC and HMAC-SHA256 over the same
// pieces, no container logic (the MAC is checked, the header taken as read).
void BM_DecryptStream64MiB_Evp(benchmark::State& state) {
    // The HMAC implementation is fetched once outside the lambda and freed after all iterations;
    // each iteration only makes a context from it.
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    streamWithPeak(state, [&](const kesh::Bytes& sealed) {
        unsigned char encryptionKey[32];
        unsigned char hmacKey[32];
        // As read here, bytes 2 to 9 salt the encryption key and 10 to 17 the HMAC key, bytes 18
        // to 33 are the CBC IV, the body starts at 34 and the last 32 bytes are the tag; bytes 0
        // and 1 are not read.
        opensslPbkdf2(std::span(sealed).subspan(2, 8), encryptionKey);
        opensslPbkdf2(std::span(sealed).subspan(10, 8), hmacKey);
        EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex2(cipher, EVP_aes_256_cbc(), encryptionKey, sealed.data() + 18, nullptr);
        EVP_MAC_CTX* hmac = EVP_MAC_CTX_new(mac);
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_end()};
        EVP_MAC_init(hmac, hmacKey, sizeof hmacKey, params);
        const std::size_t bodyEnd = sealed.size() - 32;
        // The MAC covers the 34 header bytes as well as the body, so they go in before the first
        // piece.
        EVP_MAC_update(hmac, sealed.data(), 34);
        // EVP_DecryptUpdate may write up to one 16-byte block more than its input, hence a piece
        // plus 16; the buffer is overwritten each piece and only the counts are kept.
        kesh::Bytes out(kPiece + 16);
        std::size_t plain = 0;
        for (std::size_t offset = 34; offset < bodyEnd; offset += kPiece) {
            const std::size_t size = std::min(kPiece, bodyEnd - offset);
            EVP_MAC_update(hmac, sealed.data() + offset, size);
            int moved = 0;
            EVP_DecryptUpdate(cipher, out.data(), &moved, sealed.data() + offset,
                              static_cast<int>(size));
            plain += static_cast<std::size_t>(moved);
        }
        unsigned char tag[32];
        std::size_t tagLength = 0;
        EVP_MAC_final(hmac, tag, &tagLength, sizeof tag);
        int moved = 0;
        // CRYPTO_memcmp compares in constant time; the final block, where EVP_DecryptFinal_ex
        // checks the padding, is counted only when the tag matches, so a mismatch leaves plain
        // short and the run errors.
        if (CRYPTO_memcmp(tag, sealed.data() + bodyEnd, 32) == 0 &&
            EVP_DecryptFinal_ex(cipher, out.data(), &moved) == 1) {
            plain += static_cast<std::size_t>(moved);
        }
        EVP_MAC_CTX_free(hmac);
        EVP_CIPHER_CTX_free(cipher);
        if (plain != kStreamLength) {
            state.SkipWithError("wrong plaintext length");
        }
    });
    EVP_MAC_free(mac);
}
BENCHMARK(BM_DecryptStream64MiB_Evp)->Unit(benchmark::kMillisecond);

} // namespace
