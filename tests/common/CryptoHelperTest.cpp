/*
 * Checks CryptoHelper's one-time-code and MD5 functions. getCodeWithSecret is tested against the
 * HOTP truncated values of RFC 4226, then against OpenSSL's HMAC followed by dynamic truncation
 * for six hash identifiers, and finally for the zero it returns on a short digest or an unknown
 * identifier.
 */
#include "common/CryptoHelper.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <string>

using kesh::Bytes;
using kesh::CryptoHelper;

namespace {

// Makes the digits "1234567890" repeated and cut to length; for example, length 3 gives "123", and
// length 20 gives the RFC 4226 test secret.
Bytes repeatedDigits(std::size_t length) {
    Bytes out;
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(static_cast<std::uint8_t>('0' + (i + 1) % 10));
    }
    return out;
}

// Two lower-case hex digits per byte, high nibble first, in the form of published digest strings.
std::string hex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

TEST(CryptoHelper, MatchesTheHotpTruncatedValuesOfRfc4226) {
    // These are 31-bit truncated values rather than digit codes, so getCodeWithSecret must return
    // the value before any reduction to digits.
    const std::uint64_t expected[] = {1284755224, 1094287082, 137359152, 1726969429, 1640338314,
                                      868254676,  1918287922, 82162583,  673399871,  645520489};
    const Bytes secret = repeatedDigits(20);
    for (std::uint64_t counter = 0; counter < 10; ++counter) {
        EXPECT_EQ(CryptoHelper::getCodeWithSecret(secret, counter, 0), expected[counter])
            << "counter " << counter;
    }
}

// Our HMAC runs on prefetched digests; OpenSSL's own HMAC() is the independent reference, for
// every identifier and for keys shorter than, equal to and longer than the hash block.
TEST(CryptoHelper, AgreesWithOpenSslHmacForEveryHashAndKeyLength) {
    // A hash's position in this array is the identifier it is paired with, from 0 for SHA-1 to 5
    // for SHA-224.
    const EVP_MD* digests[] = {EVP_sha1(),   EVP_md5(),    EVP_sha256(),
                               EVP_sha384(), EVP_sha512(), EVP_sha224()};
    for (std::uint64_t identifier = 0; identifier < 6; ++identifier) {
        // The lengths lie on both sides of 64 and 128, the block sizes of the hashes used, past
        // which HMAC first hashes the key.
        for (std::size_t keyLength : {0, 1, 20, 64, 65, 128, 129, 300}) {
            const Bytes key = repeatedDigits(keyLength);
            for (std::uint64_t counter : {0ULL, 1ULL, 59ULL, 0xffffffffffffffffULL}) {
                unsigned char message[8];
                for (int i = 0; i < 8; ++i) {
                    // The counter is written as 8 big-endian bytes; for example, 59 becomes seven
                    // zero bytes and then 0x3B.
                    message[i] = static_cast<unsigned char>(counter >> (8 * (7 - i)));
                }
                unsigned char mac[EVP_MAX_MD_SIZE];
                unsigned int macLength = 0;
                HMAC(digests[identifier], key.data(), static_cast<int>(key.size()), message, 8, mac,
                     &macLength);
                // Dynamic truncation: the low nibble of the last MAC byte picks an offset, four
                // bytes from there form a number, and 0x7fffffff clears its top bit.
                const unsigned offset = mac[macLength - 1] & 0x0f;
                std::uint64_t expected = 0;
                // Only MD5's 16-byte MAC can fail this test, for offsets 13 to 15. Then expected
                // stays 0, and the helper must give 0 too.
                if (offset + 4 <= macLength) {
                    expected = (std::uint64_t{mac[offset]} << 24 | mac[offset + 1] << 16 |
                                mac[offset + 2] << 8 | mac[offset + 3]) &
                               0x7fffffff;
                }
                EXPECT_EQ(CryptoHelper::getCodeWithSecret(key, counter, identifier), expected)
                    << "identifier " << identifier << " key length " << keyLength << " counter "
                    << counter;
            }
        }
    }
}

TEST(CryptoHelper, MD5OffsetPastTheDigestGivesZero) {
    // With a 16-byte digest, offsets 13 to 15 leave fewer than four bytes to read.
    const Bytes key = repeatedDigits(20);
    int zeros = 0;
    // About 3 in 16 counters land on such an offset, so 200 counters make a zero result very
    // likely; the final check makes sure that the test did not pass without one.
    for (std::uint64_t counter = 0; counter < 200; ++counter) {
        unsigned char message[8] = {0, 0, 0, 0, 0, 0, 0, static_cast<unsigned char>(counter)};
        unsigned char mac[16];
        unsigned int length = 0;
        HMAC(EVP_md5(), key.data(), 20, message, 8, mac, &length);
        if ((mac[15] & 0x0f) >= 13) {
            EXPECT_EQ(CryptoHelper::getCodeWithSecret(key, counter, 1), 0u);
            ++zeros;
        }
    }
    EXPECT_GT(zeros, 0) << "no counter reached the short-digest case";
}

TEST(CryptoHelper, UnknownIdentifierGivesZero) {
    const Bytes secret = repeatedDigits(20);
    // 6 is the first identifier past the six known ones, and the largest std::uint64_t value is
    // tried as well.
    EXPECT_EQ(CryptoHelper::getCodeWithSecret(secret, 1, 6), 0u);
    EXPECT_EQ(CryptoHelper::getCodeWithSecret(secret, 1, 0xffffffffffffffffULL), 0u);
}

TEST(CryptoHelper, MD5Digests) {
    // Empty input must give the well-known MD5 of empty data. md5Hash is checked through the "abc"
    // vector.
    EXPECT_EQ(hex(CryptoHelper::getMD5HashOfData({})), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hex(kesh::md5Hash(kesh::bytesFromString("abc"))), "900150983cd24fb0d6963f7d28e17f72");
}
