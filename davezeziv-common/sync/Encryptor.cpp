/*
 * Forwards every call to a password-form EncryptorV3, so the output is a version-3 container;
 * encrypt is oneShot over this object.
 */
#include "davezeziv-common/sync/Encryptor.h"

namespace kesh::Cryptor {

Encryptor::Encryptor(std::string_view password)
    : m_encryptor(password) {}

Bytes Encryptor::encrypt(std::span<const std::uint8_t> data) {
    return oneShot(*this, data);
}

Bytes Encryptor::update(std::span<const std::uint8_t> data) {
    return m_encryptor.update(data);
}

Bytes Encryptor::finalData() {
    return m_encryptor.finalData();
}

} // namespace kesh::Cryptor
