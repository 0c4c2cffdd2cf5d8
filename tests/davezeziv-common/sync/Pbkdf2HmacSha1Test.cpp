/*
 * Checks kesh::pbkdf2HmacSha1 three ways: against the published vectors named by the first test,
 * against OpenSSL's PKCS5_PBKDF2_HMAC with SHA-1 on seeded random inputs, and with zero rounds.
 * Every comparison goes through derive, which sizes the output buffer to the wanted key length and
 * also expects a return of 1. In the vector test, fromHex turns each expected key into bytes, and
 * the size of those bytes sets the length to derive.
 */
#include "davezeziv-common/sync/Pbkdf2HmacSha1.h"

#include "platform/memory/Bytes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>
#include <string>

using kesh::Bytes;

namespace {

// The function fills exactly the buffer it is given, so the key is allocated at the wanted length
// first. A return other than 1 is recorded as a failure, but the key is still returned so the
// caller's comparison reports as well.
Bytes derive(const Bytes& password, const Bytes& salt, std::uint32_t rounds, std::size_t length) {
    Bytes key(length);
    EXPECT_EQ(kesh::pbkdf2HmacSha1(password, salt, rounds, key), 1);
    return key;
}

// Reads two hex digits at a time, so "ab01" gives 0xab then 0x01. A lone trailing digit is dropped
// because the loop requires i + 1 < size.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

Bytes text(std::string_view s) {
    return kesh::bytesFromString(s);
}

} // namespace

// Each expected hex string's length sets the derived length. The fourth row is 50 digits (25
// bytes) and the fifth is 32 digits (16 bytes), so these rows also cover output that is not one
// whole 20-byte digest. The fifth row passes embedded zero bytes through explicit-length
// string_views.
TEST(Pbkdf2HmacSha1, MatchesRfc6070) {
    struct Vector {
        Bytes password;
        Bytes salt;
        std::uint32_t rounds;
        const char* key;
    };
    // The 16777216-round vector is left out: it checks nothing the others do not.
    const Vector vectors[] = {
        {text("password"), text("salt"), 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {text("password"), text("salt"), 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        {text("password"), text("salt"), 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {text("passwordPASSWORDpassword"), text("saltSALTsaltSALTsaltSALTsaltSALTsalt"), 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {text(std::string_view("pass\0word", 9)), text(std::string_view("sa\0lt", 5)), 4096,
         "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const auto& v : vectors) {
        const Bytes expected = fromHex(v.key);
        EXPECT_EQ(derive(v.password, v.salt, v.rounds, expected.size()), expected) << v.key;
    }
}

// The fixed seed 11 produces the same inputs on every run, so a failure can be reproduced.
TEST(Pbkdf2HmacSha1, AgreesWithOpenSslOnRandomInputs) {
    std::mt19937 random(11);
    const auto randomBytes = [&](std::size_t length) {
        Bytes out(length);
        for (auto& byte : out) {
            byte = static_cast<std::uint8_t>(random());
        }
        return out;
    };
    const auto uniform = [&](std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random);
    };
    // Passwords around the 64-byte block (longer ones are hashed first); keys over several
    // digest blocks with a partial last one.
    for (const std::size_t passwordLength : {0, 1, 20, 63, 64, 65, 150}) {
        // Six random salt, round and key-length combinations for each password length.
        for (int round = 0; round < 6; ++round) {
            const Bytes password = randomBytes(passwordLength);
            const Bytes salt = randomBytes(uniform(0, 100));
            const auto rounds = static_cast<std::uint32_t>(uniform(1, 40));
            const std::size_t length = uniform(1, 70);
            Bytes expected(length);
            // OpenSSL takes int sizes. The largest values here (150, 100, 40 and 70) fit easily,
            // so the casts lose nothing.
            ASSERT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()),
                                        static_cast<int>(password.size()), salt.data(),
                                        static_cast<int>(salt.size()), static_cast<int>(rounds),
                                        EVP_sha1(), static_cast<int>(length), expected.data()),
                      1);
            EXPECT_EQ(derive(password, salt, rounds, length), expected)
                << "password " << passwordLength << ", salt " << salt.size() << ", rounds "
                << rounds << ", key " << length;
        }
    }
}

// Zero rounds returns 0, and the buffer that held 0xFF bytes comes back all zeros instead of
// keeping its old contents.
TEST(Pbkdf2HmacSha1, ZeroRoundsFailsWithAZeroedKey) {
    Bytes key(20, 0xFF);
    EXPECT_EQ(kesh::pbkdf2HmacSha1(text("password"), text("salt"), 0, key), 0);
    EXPECT_EQ(key, Bytes(20, 0));
}
