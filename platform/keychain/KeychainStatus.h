#pragma once

#include <cstdint>

namespace kesh {

// The result of a keychain operation. The values are those of Apple's Security framework, which the
// callers were written against and test for (item not found, authorisation failed).
using KeychainStatus = std::int32_t;

namespace keychain_status {
inline constexpr KeychainStatus success = 0;
// errSecItemNotFound.
inline constexpr KeychainStatus itemNotFound = -25300;
// errSecDuplicateItem: an add found an item under the same service and account.
inline constexpr KeychainStatus duplicateItem = -25299;
// errSecAuthFailed: the Secret Service refused (a locked collection that was not unlocked, a
// dismissed prompt, access denied).
inline constexpr KeychainStatus authorizationFailed = -25293;
// errSecNotAvailable: no Secret Service answers (no session bus, or nothing owns the service name).
inline constexpr KeychainStatus notAvailable = -25291;
// errSecNoDefaultKeychain: the Secret Service has no default collection to add items to.
inline constexpr KeychainStatus noDefaultKeychain = -25307;
// errSecParam: the request cannot be expressed (an attribute the item layout cannot hold).
inline constexpr KeychainStatus parameterError = -50;
// errSecInternalComponent: any other failure of the Secret Service.
inline constexpr KeychainStatus internalComponent = -2070;
} // namespace keychain_status

// A sentence for the user that says what the status means.
const char* keychainStatusMessage(KeychainStatus status);

} // namespace kesh
