/*
 * Turns each named keychain status into one sentence for the user. Only the constants from
 * keychain_status have their own text.
 */
#include "platform/keychain/KeychainStatus.h"

namespace kesh {

const char* keychainStatusMessage(KeychainStatus status) {
    switch (status) {
    case keychain_status::success:
        return "No error.";
    case keychain_status::itemNotFound:
        return "The item could not be found in the keychain.";
    case keychain_status::duplicateItem:
        return "The item already exists in the keychain.";
    case keychain_status::authorizationFailed:
        return "The keychain refused access: it is locked, or the unlock prompt was dismissed.";
    case keychain_status::notAvailable:
        return "No keychain service is running: start gnome-keyring or KWallet (the freedesktop "
               "Secret Service) in this session.";
    case keychain_status::noDefaultKeychain:
        return "The keychain service has no default keyring to store the item in.";
    case keychain_status::parameterError:
        return "The keychain item cannot be stored as requested.";
    case keychain_status::internalComponent:
        return "The keychain service failed.";
    // Any other code, from a source with statuses this list does not name, gets the generic
    // sentence rather than no message.
    default:
        return "Unknown keychain error.";
    }
}

} // namespace kesh
