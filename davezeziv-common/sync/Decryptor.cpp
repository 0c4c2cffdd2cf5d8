/*
 * Chooses a version decryptor from a container's leading bytes, then forwards every later piece to
 * it. Until a candidate can judge its preamble, incoming bytes are held in m_buffer. Once a
 * candidate accepts, the candidate list and the password copy are dropped, and the held bytes are
 * replayed into the chosen decryptor. Both update and finalData go through m_state.
 */
#include "davezeziv-common/sync/Decryptor.h"

#include "davezeziv-common/sync/CryptorError.h"
#include "davezeziv-common/sync/DecryptorV3.h"

#include <utility>
#include <vector>

namespace kesh::Cryptor {

Decryptor::Decryptor(std::string_view password)
    : m_decryptors{versionedDecryptorType<DecryptorV3>()}
    , m_password(password.begin(), password.end()) {}

Decryptor::~Decryptor() = default;

Bytes Decryptor::decrypt(std::span<const std::uint8_t> data) {
    return oneShot(*this, data);
}

Bytes Decryptor::update(std::span<const std::uint8_t> data) {
    return m_state.update([&] { return consume(data); });
}

Bytes Decryptor::consume(std::span<const std::uint8_t> data) {
    if (m_decryptor) {
        return m_decryptor->update(data);
    }
    // The bytes seen so far: the held ones and this piece, copied only when some are held.
    std::span<const std::uint8_t> seen = data;
    if (!m_buffer.empty()) {
        m_buffer.insert(m_buffer.end(), data.begin(), data.end());
        seen = m_buffer;
    }

    // A candidate whose preamble is longer than the bytes seen stays in play. Candidates with
    // enough bytes are tried in list order, and only the first one that accepts is built.
    std::vector<VersionedDecryptorType> remaining;
    for (const auto& candidate : m_decryptors) {
        if (candidate.preambleSize > seen.size()) {
            remaining.push_back(candidate);
            continue;
        }
        if (!m_decryptor && candidate.canDecrypt(seen.first(candidate.preambleSize))) {
            const std::string_view password(reinterpret_cast<const char*>(m_password.data()),
                                            m_password.size());
            m_decryptor = candidate.make(password);
        }
    }
    if (m_decryptor) {
        m_decryptors.clear();
        m_password = Bytes();
        // Every byte seen, preamble included, goes to the chosen decryptor, which reads the header
        // itself.
        Bytes result = m_decryptor->update(seen);
        m_buffer = Bytes();
        return result;
    }
    m_decryptors = std::move(remaining);
    // An empty list here means every candidate that had enough bytes refused them.
    if (m_decryptors.empty()) {
        throw CryptorError(Error::unknownHeader);
    }
    // When nothing was held, seen is only this piece and still points into the caller's data, so
    // it has to be copied before returning.
    if (m_buffer.empty()) {
        m_buffer.assign(data.begin(), data.end());
    }
    return {};
}

Bytes Decryptor::finalData() {
    return m_state.finish([&] {
        if (!m_decryptor) {
            throw CryptorError(Error::unknownHeader);
        }
        return m_decryptor->finalData();
    });
}

} // namespace kesh::Cryptor
