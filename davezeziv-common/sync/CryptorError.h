#pragma once

#include <exception>
#include <optional>

namespace kesh::Cryptor {

// Why a container could not be read. The raw values are the codes the errors carry wherever they
// are surfaced or persisted, so they never change.
enum class Error : int {
    hmacMismatch = 1,
    unknownHeader = 2,
    messageTooShort = 3,
    memoryFailure = 4,
    invalidCredentialType = 5,
};

constexpr int rawValue(Error error) noexcept {
    return static_cast<int>(error);
}

// Absent for a value outside 1 to 5.
std::optional<Error> errorFromRawValue(int value) noexcept;

// The exception that carries an Error.
class CryptorError : public std::exception {
public:
    explicit CryptorError(Error error) noexcept
        : m_error(error) {}

    Error error() const noexcept { return m_error; }
    int code() const noexcept { return rawValue(m_error); }
    const char* what() const noexcept override;

private:
    Error m_error;
};

} // namespace kesh::Cryptor
