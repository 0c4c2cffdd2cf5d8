// Writes a token list archive to the path given, for the plistlib check beside it.
#include "common/OTPToken.h"
#include "platform/archive/KeyedArchive.h"

#include <cstdio>
#include <limits>

using namespace kesh;

// Takes exactly the output path. Any other argument count prints usage and exits with 2, which
// keeps it apart from exit code 1 for I/O failures.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    // The two tokens cover both types: a TOTP token with issuer, account and color, and a HOTP
    // token with every optional label absent and the largest 64-bit counter.
    const ArchiveValue::Array tokens{
        OTPToken::create("5D2C2A6E-2F0B-4E7B-9A53-8D1B1C9E0A11", OTPTokenType::totp,
                         bytesFromString("12345678901234567890"), "ACME Co", "john@example.com", 6,
                         OTPAlgorithm::sha256, 30, std::nullopt, Color::fromHexString("F00")),
        OTPToken::create("B7E3B1D4-7F7E-4C55-8E0F-3E2C5A9B6D22", OTPTokenType::hotp, Bytes{0xff},
                         std::nullopt, std::nullopt, 8, OTPAlgorithm::md5, std::nullopt,
                         std::numeric_limits<std::uint64_t>::max(), std::nullopt),
    };
    const Bytes archive = archivedDataWithRootObject(ArchiveValue(tokens));
    std::FILE* file = std::fopen(argv[1], "wb");
    // A failed open, a short write or a failed close each lead to perror naming the path and exit
    // code 1.
    if (file == nullptr || std::fwrite(archive.data(), 1, archive.size(), file) != archive.size() ||
        std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
