/*
 * Maps raw error codes back to Error values and gives each Error a fixed message that names its
 * code.
 */
#include "davezeziv-common/sync/CryptorError.h"

namespace kesh::Cryptor {

std::optional<Error> errorFromRawValue(int value) noexcept {
    // The range test relies on the enumerators running without gaps from 1 to 5: 0 or 6 give
    // nullopt, and 3 gives messageTooShort.
    if (value < rawValue(Error::hmacMismatch) || value > rawValue(Error::invalidCredentialType)) {
        return std::nullopt;
    }
    return static_cast<Error>(value);
}

const char* CryptorError::what() const noexcept {
    switch (m_error) {
    case Error::hmacMismatch:
        return "Cryptor error 1: HMAC mismatch";
    case Error::unknownHeader:
        return "Cryptor error 2: unknown header";
    case Error::messageTooShort:
        return "Cryptor error 3: message too short";
    case Error::memoryFailure:
        return "Cryptor error 4: memory failure";
    case Error::invalidCredentialType:
        return "Cryptor error 5: invalid credential type";
    }
    return "Cryptor error";
}

} // namespace kesh::Cryptor
