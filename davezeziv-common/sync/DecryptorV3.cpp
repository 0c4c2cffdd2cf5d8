/*
 * Reads a version-3 container. Header bytes are gathered until headerSize is reached. makeEngine
 * then checks the version and options bytes against the credential, derives or takes the keys, and
 * builds the DecryptorEngineV3 that receives every later byte. The credential is cleared once the
 * engine exists, and update and finalData go through m_state.
 */
#include "davezeziv-common/sync/DecryptorV3.h"

#include "davezeziv-common/sync/CryptorError.h"
#include "davezeziv-common/sync/DecryptorEngineV3.h"
#include "davezeziv-common/sync/FormatV3.h"

#include <stdexcept>
#include <variant>

namespace kesh::Cryptor {

bool DecryptorV3::canDecrypt(std::span<const std::uint8_t> preamble) {
    // Only the version byte is checked here; the options byte is left to makeEngine, which reports
    // a credential mismatch separately.
    return preamble.size() >= preambleSize && preamble[0] == FormatV3::version;
}

DecryptorV3::DecryptorV3(std::string_view password)
    : m_credential(PasswordCredential{Bytes(password.begin(), password.end())}) {}

DecryptorV3::DecryptorV3(std::span<const std::uint8_t> encryptionKey,
                         std::span<const std::uint8_t> hmacKey)
    : m_credential(KeysCredential{Bytes(encryptionKey.begin(), encryptionKey.end()),
                                  Bytes(hmacKey.begin(), hmacKey.end())}) {
    if (encryptionKey.size() != FormatV3::keySize || hmacKey.size() != FormatV3::keySize) {
        throw std::invalid_argument("the key form needs two 32-byte keys");
    }
}

DecryptorV3::~DecryptorV3() = default;

std::size_t DecryptorV3::headerSize() const {
    // 34 bytes for the password form and 18 for the key form: the credential, not the data,
    // decides how long the header must be.
    return std::holds_alternative<PasswordCredential>(m_credential) ? FormatV3::passwordHeaderSize
                                                                    : FormatV3::keyHeaderSize;
}

Bytes DecryptorV3::decrypt(std::span<const std::uint8_t> data) {
    return oneShot(*this, data);
}

Bytes DecryptorV3::update(std::span<const std::uint8_t> data) {
    return m_state.update([&] { return consume(data); });
}

Bytes DecryptorV3::consume(std::span<const std::uint8_t> data) {
    if (m_decryptorEngine) {
        return m_decryptorEngine->update(data);
    }
    // Only the header is gathered; the body goes straight on, however large the piece.
    const std::size_t missing = headerSize() - m_buffer.size();
    // Example: password form, 10 bytes already held and a 30-byte piece. missing is 24, so 24
    // bytes complete the header and the other 6 go to the engine as body.
    if (data.size() < missing) {
        m_buffer.insert(m_buffer.end(), data.begin(), data.end());
        return {};
    }
    const auto body = data.subspan(missing);
    // A header that arrives whole in one piece is read in place, without being copied into
    // m_buffer.
    if (m_buffer.empty()) {
        makeEngine(data.first(missing));
    } else {
        m_buffer.insert(m_buffer.end(), data.begin(), data.begin() + missing);
        makeEngine(m_buffer);
        m_buffer = Bytes();
    }
    return m_decryptorEngine->update(body);
}

void DecryptorV3::makeEngine(std::span<const std::uint8_t> header) {
    if (header[0] != FormatV3::version) {
        throw CryptorError(Error::unknownHeader);
    }
    if (auto* password = std::get_if<PasswordCredential>(&m_credential)) {
        // A key-form container read with a password, or the reverse, fails here before any key is
        // derived.
        if (header[1] != FormatV3::passwordOptions) {
            throw CryptorError(Error::invalidCredentialType);
        }
        // Offsets: options at 1, encryption salt at 2 to 9, HMAC salt at 10 to 17, IV at 18 to 33.
        const auto encryptionSalt = header.subspan(2, FormatV3::saltSize);
        const auto hmacSalt = header.subspan(2 + FormatV3::saltSize, FormatV3::saltSize);
        const auto iv = header.subspan(2 + 2 * FormatV3::saltSize, FormatV3::ivSize);
        const std::string_view text(reinterpret_cast<const char*>(password->password.data()),
                                    password->password.size());
        const Bytes encryptionKey = FormatV3::makeKey(text, encryptionSalt);
        const Bytes hmacKey = FormatV3::makeKey(text, hmacSalt);
        m_decryptorEngine = std::make_unique<DecryptorEngineV3>(encryptionKey, hmacKey, iv, header);
        // The keys live on in the engine; the password is of no further use.
        password->password = Bytes();
        return;
    }
    auto& keys = std::get<KeysCredential>(m_credential);
    if (header[1] != FormatV3::keyOptions) {
        throw CryptorError(Error::invalidCredentialType);
    }
    const auto iv = header.subspan(2, FormatV3::ivSize);
    m_decryptorEngine =
        std::make_unique<DecryptorEngineV3>(keys.encryptionKey, keys.hmacKey, iv, header);
    // The engine's cipher and MAC are already keyed, so the copies held here are no longer needed.
    keys = KeysCredential{};
}

Bytes DecryptorV3::finalData() {
    return m_state.finish([&] {
        if (!m_decryptorEngine) {
            // No engine means the header never completed, however many bytes arrived.
            throw CryptorError(Error::messageTooShort);
        }
        return m_decryptorEngine->finalData();
    });
}

} // namespace kesh::Cryptor
