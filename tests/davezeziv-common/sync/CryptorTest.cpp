/*
 * Tests the encrypted container format: one-shot password and key encryption, the streaming
 * Encryptor and Decryptor, error kinds with their raw codes, and key derivation checked against
 * OpenSSL. A container starts with version 3 and an options byte (1 for password, 0 for keys) and
 * ends with a 32-byte MAC. Several tests build messages by hand with OpenSSL AES-256-CBC and
 * HMAC-SHA256 to reach cases that encryption never produces. errorOf captures which error a step
 * throws, and decryptInPieces feeds data to any streaming cryptor in chunks.
 */
#include "davezeziv-common/sync/Cryptor.h"

#include "davezeziv-common/sync/CryptorError.h"
#include "davezeziv-common/sync/Decryptor.h"
#include "davezeziv-common/sync/DecryptorV3.h"
#include "davezeziv-common/sync/Encryptor.h"
#include "davezeziv-common/sync/EncryptorV3.h"
#include "davezeziv-common/sync/FormatV3.h"

#include <functional>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Cryptor = kesh::Cryptor;
using Cryptor::Error;
using kesh::Bytes;

namespace {

constexpr std::string_view kPassword = "correct horse battery staple";
// Version, options, two 8-byte salts and a 16-byte IV: 2 + 8 + 8 + 16 = 34, matching the regions
// checked below.
constexpr std::size_t kPasswordHeader = 34;
// Version, options and a 16-byte IV: 2 + 16 = 18.
constexpr std::size_t kKeyHeader = 18;
constexpr std::size_t kMac = 32;

Bytes pattern(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Deterministic, varied bytes (i * 7 + 3, wrapping at 256): 3, 10, 17 and so on.
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
}

std::size_t paddedLength(std::size_t length) {
    // Padding always adds at least one byte, so 0 and 15 become 16, while 16 and 17 become 32.
    return 16 * (length / 16 + 1);
}

// The kind of the CryptorError that `step` throws; absent when it throws none.
std::optional<Error> errorOf(const std::function<void()>& step) {
    // Exceptions of any other type propagate to the test.
    try {
        step();
    } catch (const Cryptor::CryptorError& error) {
        return error.error();
    }
    return std::nullopt;
}

std::optional<Error> decryptError(const Bytes& message, std::string_view password = kPassword) {
    return errorOf([&] { Cryptor::decrypt(message, password); });
}

// Feeds `message` in pieces of the given sizes, cycling through them.
Bytes decryptInPieces(Cryptor::CryptorType& decryptor, const Bytes& message,
                      const std::vector<std::size_t>& sizes) {
    Bytes out;
    std::size_t offset = 0;
    // A size of 0 in the schedule feeds an empty piece and moves on to the next size, so {0, 50}
    // still progresses.
    for (std::size_t i = 0; offset < message.size(); ++i) {
        const std::size_t size = std::min(sizes[i % sizes.size()], message.size() - offset);
        const Bytes piece = decryptor.update(std::span(message).subspan(offset, size));
        out.insert(out.end(), piece.begin(), piece.end());
        offset += size;
    }
    // Whatever the decryptor held back, such as the trailing MAC, comes out only here.
    const Bytes last = decryptor.finalData();
    out.insert(out.end(), last.begin(), last.end());
    return out;
}

// Both keys are 32 bytes; the key-form cryptors reject 31 and 33 bytes, as tested below.
const Bytes kEncryptionKey = pattern(32);
const Bytes kHmacKey = Bytes(32, 0xA5);

} // namespace

TEST(CryptorError, RawValuesAreFixedAndRoundTrip) {
    const std::pair<Error, int> table[] = {{Error::hmacMismatch, 1},
                                           {Error::unknownHeader, 2},
                                           {Error::messageTooShort, 3},
                                           {Error::memoryFailure, 4},
                                           {Error::invalidCredentialType, 5}};
    for (const auto& [error, raw] : table) {
        EXPECT_EQ(Cryptor::rawValue(error), raw);
        EXPECT_EQ(Cryptor::errorFromRawValue(raw), error);
        const Cryptor::CryptorError thrown(error);
        EXPECT_EQ(thrown.code(), raw);
        EXPECT_EQ(thrown.error(), error);
    }
    // Raw values outside 1 to 5 map to no error.
    for (const int raw : {0, 6, -1}) {
        EXPECT_EQ(Cryptor::errorFromRawValue(raw), std::nullopt) << raw;
    }
}

TEST(Cryptor, ContainerSizesAndHeadersForEachForm) {
    // Lengths straddle block boundaries; for example, 17 bytes in the password form give 34 + 32 +
    // 32 = 98 bytes.
    for (const std::size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 1000}) {
        SCOPED_TRACE(length);
        const Bytes plain = pattern(length);

        const Bytes sealed = Cryptor::encrypt(plain, kPassword);
        ASSERT_EQ(sealed.size(), kPasswordHeader + paddedLength(length) + kMac);
        EXPECT_EQ(sealed[0], 3);
        EXPECT_EQ(sealed[1], 1);
        EXPECT_EQ(Cryptor::decrypt(sealed, kPassword), plain);

        const Bytes keyed = Cryptor::EncryptorV3(kEncryptionKey, kHmacKey).encrypt(plain);
        ASSERT_EQ(keyed.size(), kKeyHeader + paddedLength(length) + kMac);
        EXPECT_EQ(keyed[0], 3);
        EXPECT_EQ(keyed[1], 0);
        EXPECT_EQ(Cryptor::DecryptorV3(kEncryptionKey, kHmacKey).decrypt(keyed), plain);
    }
}

TEST(Cryptor, EveryEncryptionDrawsFreshSaltsAndIv) {
    const Bytes plain = pattern(40);
    const Bytes first = Cryptor::encrypt(plain, kPassword);
    const Bytes second = Cryptor::encrypt(plain, kPassword);
    ASSERT_EQ(first.size(), second.size());
    // Encryption salt, HMAC salt, IV, ciphertext, HMAC: each region differs.
    const std::pair<std::size_t, std::size_t> regions[] = {
        {2, 8}, {10, 8}, {18, 16}, {34, first.size() - 34 - kMac}, {first.size() - kMac, kMac}};
    for (const auto& [offset, size] : regions) {
        EXPECT_FALSE(std::equal(first.begin() + offset, first.begin() + offset + size,
                                second.begin() + offset))
            << "region at " << offset;
    }
    EXPECT_EQ(Cryptor::decrypt(first, kPassword), plain);
    EXPECT_EQ(Cryptor::decrypt(second, kPassword), plain);
}

TEST(Cryptor, MalformedMessagesFailWithTheirKind) {
    const Bytes sealed = Cryptor::encrypt(pattern(5), kPassword);
    const Bytes header(sealed.begin(), sealed.begin() + kPasswordHeader);

    // An empty message fails as an unknown header, before its length is considered.
    EXPECT_EQ(decryptError({}), Error::unknownHeader);
    for (const std::uint8_t version : {0x00, 0x02, 0x04, 0xFF}) {
        Bytes other = sealed;
        other[0] = version;
        EXPECT_EQ(decryptError(other), Error::unknownHeader) << int(version);
    }
    // Prefixes of 1 to 33 bytes carry a valid version and options but not the whole header.
    for (std::size_t length = 1; length < kPasswordHeader; ++length) {
        EXPECT_EQ(decryptError(Bytes(header.begin(), header.begin() + length)),
                  Error::messageTooShort)
            << length;
    }
    Bytes keyOptions = sealed;
    keyOptions[1] = 0;
    EXPECT_EQ(decryptError(keyOptions), Error::invalidCredentialType);
    // A whole header and less than a MAC after it.
    for (std::size_t tail = 0; tail < kMac; ++tail) {
        EXPECT_EQ(decryptError(Bytes(sealed.begin(), sealed.begin() + kPasswordHeader + tail)),
                  Error::hmacMismatch)
            << tail;
    }
}

TEST(Cryptor, KeyFormRejectsForeignHeaders) {
    const Bytes keyed = Cryptor::EncryptorV3(kEncryptionKey, kHmacKey).encrypt(pattern(5));
    const auto keyError = [&](const Bytes& message) {
        return errorOf([&] { Cryptor::DecryptorV3(kEncryptionKey, kHmacKey).decrypt(message); });
    };
    // A password container is refused by its options byte.
    EXPECT_EQ(keyError(Cryptor::encrypt(pattern(5), kPassword)), Error::invalidCredentialType);
    Bytes version2 = keyed;
    version2[0] = 2;
    EXPECT_EQ(keyError(version2), Error::unknownHeader);
    EXPECT_EQ(keyError(Bytes(keyed.begin(), keyed.begin() + kKeyHeader - 1)),
              Error::messageTooShort);
    // 49 bytes: the header plus one byte short of a MAC.
    EXPECT_EQ(keyError(Bytes(keyed.begin(), keyed.begin() + kKeyHeader + kMac - 1)),
              Error::hmacMismatch);
    EXPECT_THROW(Cryptor::DecryptorV3(Bytes(31), kHmacKey), std::invalid_argument);
    EXPECT_THROW(Cryptor::EncryptorV3(kEncryptionKey, Bytes(33)), std::invalid_argument);
}

TEST(Cryptor, AnUnknownVersionFailsAtTheFirstUpdate) {
    Cryptor::Decryptor decryptor(kPassword);
    // An empty update releases and raises nothing; the version is checked once its byte arrives.
    EXPECT_TRUE(decryptor.update({}).empty());
    const Bytes version2{2};
    EXPECT_EQ(errorOf([&] { decryptor.update(version2); }), Error::unknownHeader);
}

TEST(Cryptor, EveryChangedByteFailsAuthentication) {
    const Bytes plain = pattern(20);
    const Bytes sealed = Cryptor::encrypt(plain, kPassword);
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        Bytes changed = sealed;
        changed[i] ^= 0x01;
        // Version and options are read before anything is authenticated.
        const Error expected = i == 0   ? Error::unknownHeader
                               : i == 1 ? Error::invalidCredentialType
                                        : Error::hmacMismatch;
        EXPECT_EQ(decryptError(changed), expected) << "byte " << i;
    }
    Bytes longer = sealed;
    longer.push_back(0);
    // One extra byte, one missing byte, or a removed block plus MAC all fail authentication.
    EXPECT_EQ(decryptError(longer), Error::hmacMismatch);
    EXPECT_EQ(decryptError(Bytes(sealed.begin(), sealed.end() - 1)), Error::hmacMismatch);
    EXPECT_EQ(decryptError(Bytes(sealed.begin(), sealed.end() - 16 - kMac)), Error::hmacMismatch);
}

TEST(Cryptor, PasswordsAreTheirExactUtf8Bytes) {
    const Bytes plain = pattern(16);
    const std::string nfc = "caf\xC3\xA9 \xE2\x9C\x93";  // "café ✓", é precomposed
    const std::string nfd = "cafe\xCC\x81 \xE2\x9C\x93"; // the same text, e + combining acute
    const Bytes sealed = Cryptor::encrypt(plain, nfc);
    EXPECT_EQ(Cryptor::decrypt(sealed, nfc), plain);
    // Passwords are not normalised: the decomposed spelling is different bytes and derives
    // different keys.
    EXPECT_EQ(decryptError(sealed, nfd), Error::hmacMismatch);
    EXPECT_EQ(decryptError(sealed, nfc + " "), Error::hmacMismatch);
    EXPECT_EQ(decryptError(sealed, "wrong password"), Error::hmacMismatch);

    // The empty password derives keys like any other.
    EXPECT_EQ(decryptError(sealed, ""), Error::hmacMismatch);
    const Bytes emptySealed = Cryptor::encrypt(plain, "");
    EXPECT_EQ(Cryptor::decrypt(emptySealed, ""), plain);
    EXPECT_EQ(decryptError(emptySealed, kPassword), Error::hmacMismatch);
}

TEST(Cryptor, MakeKeyIsPbkdf2HmacSha1Over10000Rounds) {
    const Bytes salt = pattern(Cryptor::FormatV3::saltSize);
    const std::vector<std::string> passwords = {"", "passcode", "caf\xC3\xA9 \xE2\x9C\x93",
                                                std::string(100, 'x')};
    for (const std::string& password : passwords) {
        Bytes expected(Cryptor::FormatV3::keySize);
        // OpenSSL derives the reference key from the same salt, so any difference in rounds,
        // digest, key length or password bytes shows up.
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                                    static_cast<int>(salt.size()), 10000, EVP_sha1(),
                                    static_cast<int>(expected.size()), expected.data()),
                  1);
        EXPECT_EQ(Cryptor::FormatV3::makeKey(password, salt), expected) << password;
    }
}

TEST(Cryptor, PiecesOfAnySizeGiveTheOneShotResult) {
    const Bytes plain = pattern(1000);
    const Bytes sealed = Cryptor::encrypt(plain, kPassword);
    const Bytes keyed = Cryptor::EncryptorV3(kEncryptionKey, kHmacKey).encrypt(plain);

    // A fixed seed keeps the 64 random sizes, each from 0 to 80, the same on every run.
    std::mt19937 random(7);
    std::vector<std::size_t> randomSizes;
    for (int i = 0; i < 64; ++i) {
        randomSizes.push_back(std::uniform_int_distribution<std::size_t>(0, 80)(random));
    }
    const std::vector<std::vector<std::size_t>> schedules = {
        {1}, {2}, {7}, {16}, {17}, {33, 1}, {34}, {35}, {0, 50}, {4096}, randomSizes};
    for (const auto& sizes : schedules) {
        SCOPED_TRACE(sizes.front());
        Cryptor::Decryptor decryptor(kPassword);
        EXPECT_EQ(decryptInPieces(decryptor, sealed, sizes), plain);
        Cryptor::DecryptorV3 keyDecryptor(kEncryptionKey, kHmacKey);
        EXPECT_EQ(decryptInPieces(keyDecryptor, keyed, sizes), plain);

        Cryptor::Encryptor encryptor(kPassword);
        // The encryptor is also a CryptorType, so the same helper drives it; fresh salts prevent a
        // byte match with sealed, leaving size and round trip to check.
        Bytes resealed = decryptInPieces(encryptor, plain, sizes);
        EXPECT_EQ(resealed.size(), sealed.size());
        EXPECT_EQ(Cryptor::decrypt(resealed, kPassword), plain);
    }
}

TEST(Cryptor, StreamingReleasesPlaintextAsItGoes) {
    const Bytes plain = pattern(10000);
    const Bytes sealed = Cryptor::encrypt(plain, kPassword);
    Cryptor::Decryptor decryptor(kPassword);
    std::size_t released = 0;
    for (std::size_t offset = 0; offset < sealed.size(); offset += 100) {
        const std::size_t size = std::min<std::size_t>(100, sealed.size() - offset);
        released += decryptor.update(std::span(sealed).subspan(offset, size)).size();
        const std::size_t fed = offset + size;
        // Held back: at most the MAC and the cipher's last block, and the padding.
        if (fed > kPasswordHeader + kMac + 32) {
            // For example, after 500 bytes fed, 466 follow the header, so at least 466 - 64 = 402
            // must already be released.
            EXPECT_GE(released + kMac + 32, fed - kPasswordHeader) << fed;
        }
    }
    // finalData releases the rest, bringing the total to the plaintext length.
    EXPECT_EQ(released + decryptor.finalData().size(), plain.size());
}

TEST(Cryptor, AFailedMessageStaysFailed) {
    Bytes sealed = Cryptor::encrypt(pattern(100), kPassword);
    sealed.back() ^= 0x80;
    Cryptor::Decryptor decryptor(kPassword);
    // The tampered message is fed whole, so the MAC failure surfaces only at finalData.
    decryptor.update(sealed);
    EXPECT_EQ(errorOf([&] { decryptor.finalData(); }), Error::hmacMismatch);
    // A second finalData must not run the cipher's last step on unauthenticated data.
    EXPECT_EQ(errorOf([&] { decryptor.finalData(); }), Error::hmacMismatch);
    EXPECT_EQ(errorOf([&] { decryptor.update(sealed); }), Error::hmacMismatch);

    Cryptor::DecryptorV3 direct(kPassword);
    const Bytes foreign{2, 1};
    // The version byte fails at once; later update and finalData calls repeat the same error
    // instead of reading further bytes.
    EXPECT_EQ(errorOf([&] { direct.update(Bytes(34, 2)); }), Error::unknownHeader);
    EXPECT_EQ(errorOf([&] { direct.update(foreign); }), Error::unknownHeader);
    EXPECT_EQ(errorOf([&] { direct.finalData(); }), Error::unknownHeader);

    Cryptor::Encryptor encryptor(kPassword);
    // Once finished, the encryptor refuses more input with a logic_error.
    encryptor.finalData();
    EXPECT_THROW(encryptor.update(sealed), std::logic_error);
}

// A message made by a holder of the keys, with a valid MAC over a ciphertext whose padding does
// not decode: it must fail, not come out as a shortened plaintext.
TEST(Cryptor, AnAuthenticMessageWithBrokenPaddingFails) {
    const Bytes iv(16, 0x11);
    // The raw blocks are encrypted without padding; `extra` goes after them, before the MAC.
    const auto seal = [&](const Bytes& rawCiphertextInput, const Bytes& extra = {}) {
        // A key-form header: version 3, options 0.
        Bytes message{3, 0};
        message.insert(message.end(), iv.begin(), iv.end());
        // One spare block, although with padding off no more than the input is ever written.
        Bytes ciphertext(rawCiphertextInput.size() + 16);
        int written = 0;
        int last = 0;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, kEncryptionKey.data(), iv.data());
        // With padding off, the raw blocks must be a multiple of 16 and are encrypted exactly as
        // given.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, ciphertext.data(), &written, rawCiphertextInput.data(),
                          static_cast<int>(rawCiphertextInput.size()));
        EVP_EncryptFinal_ex(ctx, ciphertext.data() + written, &last);
        EVP_CIPHER_CTX_free(ctx);
        message.insert(message.end(), ciphertext.begin(), ciphertext.begin() + written + last);
        message.insert(message.end(), extra.begin(), extra.end());
        unsigned char mac[32];
        unsigned int macLength = 0;
        // The MAC covers header, IV, ciphertext and extra bytes, so every broken message below
        // authenticates.
        HMAC(EVP_sha256(), kHmacKey.data(), static_cast<int>(kHmacKey.size()), message.data(),
             message.size(), mac, &macLength);
        message.insert(message.end(), mac, mac + macLength);
        return message;
    };
    Bytes goodPadding = pattern(32);
    // A last block of sixteen 16s is one full padding block, leaving the first 16 bytes of
    // pattern(32), which equal pattern(16).
    std::fill(goodPadding.end() - 16, goodPadding.end(), 16);
    ASSERT_EQ(Cryptor::DecryptorV3(kEncryptionKey, kHmacKey).decrypt(seal(goodPadding)),
              pattern(16));

    Bytes zeroPad = pattern(32);
    zeroPad.back() = 0;
    Bytes longPad = pattern(32);
    // A final byte of 0 or 17 is an invalid pad length for 16-byte blocks.
    longPad.back() = 17;
    // Malformed padding, no ciphertext at all, a partial last block.
    const Bytes broken[] = {seal(zeroPad), seal(longPad), seal({}), seal(goodPadding, {0x42})};
    for (const Bytes& message : broken) {
        // Each is reported as hmacMismatch despite its valid MAC, so a padding failure is
        // indistinguishable from a bad MAC.
        EXPECT_EQ(errorOf([&] { Cryptor::DecryptorV3(kEncryptionKey, kHmacKey).decrypt(message); }),
                  Error::hmacMismatch)
            << message.size();
    }
}

TEST(Cryptor, RandomDataHasTheAskedLength) {
    // A length of zero gives empty data; two 32-byte draws are expected to differ.
    EXPECT_TRUE(Cryptor::randomData(0).empty());
    const Bytes first = Cryptor::randomData(32);
    EXPECT_EQ(first.size(), 32U);
    EXPECT_NE(first, Cryptor::randomData(32));
}
