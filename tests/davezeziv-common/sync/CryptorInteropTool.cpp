// Encrypts or decrypts standard input to standard output, so that an independent implementation
// can check our containers and hand us its own.
//
//   cryptor_interop_tool encrypt|decrypt PASSWORD_HEX
//   cryptor_interop_tool encrypt-keys|decrypt-keys ENCRYPTION_KEY_HEX HMAC_KEY_HEX
//
// A decryption error exits with 10 + the error's raw value.
#include "davezeziv-common/sync/Cryptor.h"
#include "davezeziv-common/sync/CryptorError.h"
#include "davezeziv-common/sync/DecryptorV3.h"
#include "davezeziv-common/sync/EncryptorV3.h"

#include <cstdio>
#include <string>
#include <string_view>

using kesh::Bytes;

namespace {

// Turns each pair of hex digits into one byte; an odd trailing digit is ignored.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// Reads the stream to its end in 64 KiB chunks; a read error ends the loop just as end of file
// does.
Bytes readAll(std::FILE* file) {
    Bytes data;
    unsigned char chunk[65536];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        data.insert(data.end(), chunk, chunk + count);
    }
    return data;
}

int usage() {
    std::fprintf(stderr, "usage: cryptor_interop_tool encrypt|decrypt PASSWORD_HEX\n"
                         "       cryptor_interop_tool encrypt-keys|decrypt-keys KEY_HEX KEY_HEX\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    const std::string_view command = argv[1];
    // All of standard input is read before the command is checked, even for a command that turns
    // out to be unknown.
    const Bytes input = readAll(stdin);
    Bytes output;
    try {
        if (command == "encrypt" || command == "decrypt") {
            // The password arrives as hex so that any bytes, not just printable text, can be
            // passed.
            const Bytes password = fromHex(argv[2]);
            output = command == "encrypt"
                         ? kesh::Cryptor::encrypt(input, kesh::stringView(password))
                         : kesh::Cryptor::decrypt(input, kesh::stringView(password));
        } else if ((command == "encrypt-keys" || command == "decrypt-keys") && argc == 4) {
            const Bytes encryptionKey = fromHex(argv[2]);
            const Bytes hmacKey = fromHex(argv[3]);
            output = command == "encrypt-keys"
                         ? kesh::Cryptor::EncryptorV3(encryptionKey, hmacKey).encrypt(input)
                         : kesh::Cryptor::DecryptorV3(encryptionKey, hmacKey).decrypt(input);
        } else {
            return usage();
        }
    } catch (const kesh::Cryptor::CryptorError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        // For example, an HMAC mismatch has raw value 1 and exits with 11, which keeps decryption
        // errors apart from 1 (write failure) and 2 (usage).
        return 10 + error.code();
    }
    if (!output.empty()) {
        std::fwrite(output.data(), 1, output.size(), stdout);
    }
    // A failed flush exits with 1, so a truncated output is not taken as success.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
