// Feeds untrusted bytes to the container decryptors. The first byte picks a path, the next
// bytes a schedule of piece sizes; the rest is the message (or, on the right-passcode paths, a
// plaintext that is encrypted, then altered). Any crash, sanitizer report, exception other than
// a CryptorError, or broken expectation (abort) is a finding.
#include "davezeziv-common/sync/Cryptor.h"
#include "davezeziv-common/sync/CryptorError.h"
#include "davezeziv-common/sync/Decryptor.h"
#include "davezeziv-common/sync/DecryptorV3.h"
#include "davezeziv-common/sync/Encryptor.h"
#include "davezeziv-common/sync/EncryptorV3.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace {

namespace Cryptor = kesh::Cryptor;
using Cryptor::Error;
using kesh::Bytes;

constexpr std::string_view kRightPasscode = "right passcode";
constexpr std::string_view kWrongPasscode = "wrong passcode";
const Bytes kEncryptionKey(32, 0x11);
const Bytes kHmacKey(32, 0x22);

// The plaintext, or the error that ended the message.
using Outcome = std::variant<Bytes, Error>;

void expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "expectation failed: %s\n", what);
        std::abort();
    }
}

Outcome run(Cryptor::CryptorType& cryptor, std::span<const std::uint8_t> message,
            const std::vector<std::size_t>& sizes) {
    Bytes out;
    try {
        std::size_t offset = 0;
        for (std::size_t i = 0; offset < message.size(); ++i) {
            const std::size_t size = std::min(sizes[i % sizes.size()], message.size() - offset);
            const Bytes piece = cryptor.update(message.subspan(offset, size));
            out.insert(out.end(), piece.begin(), piece.end());
            offset += size;
        }
        const Bytes last = cryptor.finalData();
        out.insert(out.end(), last.begin(), last.end());
    } catch (const Cryptor::CryptorError& error) {
        return error.error();
    }
    return out;
}

using Factory = std::function<std::unique_ptr<Cryptor::CryptorType>()>;

// The outcome in the given pieces, after checking that it is the one-shot outcome.
Outcome decryptBothWays(const Factory& make, std::span<const std::uint8_t> message,
                        const std::vector<std::size_t>& sizes) {
    const Outcome whole = run(*make(), message, {message.size() + 1});
    const Outcome pieces = run(*make(), message, sizes);
    expect(whole == pieces, "pieces and one shot disagree");
    return pieces;
}

Factory passwordDecryptor(std::string_view passcode) {
    return [passcode] {
        return std::make_unique<Cryptor::Decryptor>(passcode);
    };
}

Factory keyDecryptor() {
    return [] {
        return std::make_unique<Cryptor::DecryptorV3>(kEncryptionKey, kHmacKey);
    };
}

// What one changed byte of a valid container must give.
Error expectedForChangedByte(std::size_t index) {
    return index == 0   ? Error::unknownHeader
           : index == 1 ? Error::invalidCredentialType
                        : Error::hmacMismatch;
}

void checkRightPath(const Bytes& sealed, std::span<const std::uint8_t> plain, const Factory& make,
                    const std::vector<std::size_t>& sizes, std::size_t headerSize,
                    std::uint32_t choice) {
    expect(sealed.size() == headerSize + 16 * (plain.size() / 16 + 1) + 32, "container size");
    const Outcome opened = decryptBothWays(make, sealed, sizes);
    expect(std::holds_alternative<Bytes>(opened) &&
               std::get<Bytes>(opened) == Bytes(plain.begin(), plain.end()),
           "round trip");

    Bytes changed = sealed;
    const std::size_t index = choice % sealed.size();
    changed[index] ^= static_cast<std::uint8_t>(choice >> 24 | 1);
    expect(decryptBothWays(make, changed, sizes) == Outcome(expectedForChangedByte(index)),
           "a changed byte must fail with its kind");

    const std::size_t length = (choice >> 8) % sealed.size();
    const Outcome truncated = decryptBothWays(make, std::span(sealed).first(length), sizes);
    const Error expected = length == 0 && headerSize == 34 ? Error::unknownHeader
                           : length < headerSize           ? Error::messageTooShort
                                                           : Error::hmacMismatch;
    expect(truncated == Outcome(expected), "a truncated container must fail with its kind");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // Paths that derive keys from a passcode cost milliseconds each, so they come up less often.
    constexpr std::uint8_t kModes[8] = {0, 0, 1, 1, 1, 2, 2, 3};
    const std::uint8_t mode = kModes[data[0] % 8];
    // Up to eight piece sizes of 0 to 255 bytes; a zero-only schedule would never advance.
    const std::size_t count = std::min<std::size_t>(data[1] % 8 + 1, size - 2);
    std::vector<std::size_t> sizes(data + 2, data + 2 + count);
    sizes.push_back(1);
    const std::span<const std::uint8_t> rest(data + 2 + count, size - 2 - count);
    std::uint32_t choice = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(4, rest.size()); ++i) {
        choice = choice << 8 | rest[i];
    }

    switch (mode) {
    case 0: {
        // A stranger's message under some passcode: anything but a crash or a disagreement.
        const Outcome outcome = decryptBothWays(passwordDecryptor(kWrongPasscode), rest, sizes);
        expect(!std::holds_alternative<Bytes>(outcome) || rest.size() >= 34 + 16 + 32,
               "only a whole container can open");
        break;
    }
    case 1: {
        const Outcome outcome = decryptBothWays(keyDecryptor(), rest, sizes);
        expect(!std::holds_alternative<Bytes>(outcome) || rest.size() >= 18 + 16 + 32,
               "only a whole container can open");
        break;
    }
    case 2: {
        Cryptor::EncryptorV3 encryptor(kEncryptionKey, kHmacKey);
        const Outcome sealed = run(encryptor, rest, sizes);
        checkRightPath(std::get<Bytes>(sealed), rest, keyDecryptor(), sizes, 18, choice);
        break;
    }
    default: {
        // Key derivation dominates here, so the message is kept short of the slow checks.
        Cryptor::Encryptor encryptor(kRightPasscode);
        const Bytes sealed = std::get<Bytes>(run(encryptor, rest, sizes));
        const Outcome opened = run(*passwordDecryptor(kRightPasscode)(), sealed, sizes);
        expect(opened == Outcome(Bytes(rest.begin(), rest.end())), "password round trip");
        Bytes changed = sealed;
        const std::size_t index = choice % sealed.size();
        changed[index] ^= static_cast<std::uint8_t>(choice >> 24 | 1);
        expect(run(*passwordDecryptor(kRightPasscode)(), changed, sizes) ==
                   Outcome(expectedForChangedByte(index)),
               "a changed byte must fail with its kind");
        expect(run(*passwordDecryptor(kWrongPasscode)(), sealed, sizes) ==
                   Outcome(Error::hmacMismatch),
               "a wrong passcode must fail authentication");
        break;
    }
    }
    return 0;
}
