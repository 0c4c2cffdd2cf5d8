/*
 * Wraps an OpenSSL HMAC-SHA256 context keyed with 32 bytes. The algorithm is fetched once per
 * process, update feeds bytes in, and finalData writes the 32-byte tag. Each call throws
 * std::runtime_error when OpenSSL reports a failure.
 */
#include "davezeziv-common/sync/HMACV3.h"

#include "davezeziv-common/sync/FormatV3.h"

#include <new>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <stdexcept>

namespace kesh {
namespace {

EVP_MAC* hmacAlgorithm() {
    struct Fetched {
        EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        ~Fetched() { EVP_MAC_free(mac); }
    };
    // The fetch happens on first use; if it fails, the pointer stays null and every later call
    // throws.
    static const Fetched fetched;
    if (fetched.mac == nullptr) {
        throw std::runtime_error("HMAC is not available");
    }
    return fetched.mac;
}

} // namespace

HMACV3::HMACV3(std::span<const std::uint8_t> key) {
    if (key.size() != Cryptor::FormatV3::keySize) {
        throw std::invalid_argument("HMAC-SHA256 needs a 32-byte key");
    }
    m_context = EVP_MAC_CTX_new(hmacAlgorithm());
    if (m_context == nullptr) {
        throw std::bad_alloc();
    }
    // The array is writable because the parameter constructor takes a non-const char pointer; a
    // size of 0 lets OpenSSL measure the string.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_MAC_init(m_context, key.data(), key.size(), params) != 1) {
        // The context is freed here because the destructor does not run when a constructor throws.
        EVP_MAC_CTX_free(m_context);
        throw std::runtime_error("could not start HMAC-SHA256");
    }
}

HMACV3::~HMACV3() {
    EVP_MAC_CTX_free(m_context);
}

void HMACV3::update(std::span<const std::uint8_t> data) {
    // Empty pieces are skipped without calling OpenSSL.
    if (!data.empty() && EVP_MAC_update(m_context, data.data(), data.size()) != 1) {
        throw std::runtime_error("HMAC-SHA256 update failed");
    }
}

Bytes HMACV3::finalData() {
    Bytes mac(Cryptor::FormatV3::hmacSize);
    std::size_t written = 0;
    if (EVP_MAC_final(m_context, mac.data(), &written, mac.size()) != 1 || written != mac.size()) {
        throw std::runtime_error("HMAC-SHA256 final failed");
    }
    return mac;
}

} // namespace kesh
