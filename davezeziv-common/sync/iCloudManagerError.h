#pragma once

#include "davezeziv-common/sync/DomainError.h"

#include <optional>
#include <stdexcept>
#include <string_view>

namespace kesh {

// Why sync failed. The raw values are what the shared defaults keep as the last error.
enum class iCloudManagerError {
    tokenDataInvalid,
    iCloudNotEnabled,
    incorrectPassword,
    keychainAccessDenied,
};

// "TokenDataInvalid", "iCloudNotEnabled", "IncorrectPassword", "KeychainAccessDenied".
std::string_view rawValue(iCloudManagerError error);
// None for any text that is not one of the raw values.
std::optional<iCloudManagerError> iCloudManagerErrorFromRawValue(std::string_view rawValue);

// Thrown by the manager's operations for an error of its own; what() is the raw value.
class iCloudManagerException : public std::runtime_error {
public:
    explicit iCloudManagerException(iCloudManagerError error);
    iCloudManagerError error() const { return m_error; }

private:
    iCloudManagerError m_error;
};

// Thrown for an error of a layer below (the keychain, the archiver); what() is its description.
class DomainErrorException : public std::runtime_error {
public:
    explicit DomainErrorException(DomainError error);
    const DomainError& error() const { return m_error; }

private:
    DomainError m_error;
};

} // namespace kesh
