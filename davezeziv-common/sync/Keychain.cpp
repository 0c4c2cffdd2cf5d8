/*
 * Stores and reads values through a PlatformKeychain, which is the Secret Service backend unless
 * one is passed in, with each item addressed by the instance's service plus the caller's key.
 * Reads fetch bytes with dataForKey and turn them into objects with decodeKeychainValue. Writes
 * encode first, then read once to choose between updating and adding. Removals delete without
 * reading. Each failure path fills the error from statusError or the coder and writes one line to
 * standard error, and the accessibility is the only mutable state, loaded once per store.
 */
#include "davezeziv-common/sync/Keychain.h"

#include "davezeziv-common/sync/KeychainValueCoding.h"
#include "platform/keychain/SecretServiceKeychain.h"

#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace kesh {

namespace {

// Walked in this order by resetKeychain; only the first entry leads to a platform call, since
// deleteAllKeysForSecClass succeeds at once for the others.
constexpr std::array allItemClasses = {
    KeychainItemClass::genericPassword, KeychainItemClass::internetPassword,
    KeychainItemClass::certificate,     KeychainItemClass::key,
    KeychainItemClass::identity,
};

void log(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::string quotedKey(std::string_view key) {
    return "'" + std::string(key) + "'";
}

DomainError statusError(KeychainStatus status) {
    return {std::string(keychainErrorDomain), status, keychainStatusMessage(status), {}};
}

// Reports a failed keychain status; always false.
bool fail(KeychainStatus status, DomainError* error, const std::string& line) {
    if (error) {
        *error = statusError(status);
    }
    log(line + std::to_string(status));
    return false;
}

// Bounds by the underlying int, so a value cast in from outside the enumerators, such as 6 or -1,
// is refused with parameterError before any platform call.
bool isKnown(KeychainAccessibility accessibility) {
    const int index = static_cast<int>(accessibility);
    return index >= 0 && index <= static_cast<int>(KeychainAccessibility::alwaysThisDeviceOnly);
}

} // namespace

Keychain::Keychain()
    : Keychain({}, {}) {}

Keychain::Keychain(std::string service, std::string accessGroup,
                   KeychainAccessibility accessibility)
    : Keychain(std::move(service), std::move(accessGroup), accessibility,
               std::make_shared<SecretServiceKeychain>()) {}

Keychain::Keychain(std::string service, std::string accessGroup,
                   KeychainAccessibility accessibility, std::shared_ptr<PlatformKeychain> platform)
    : m_service(std::move(service))
    , m_accessGroup(std::move(accessGroup))
    , m_accessibility(accessibility)
    , m_platform(std::move(platform)) {}

// A function-local static: built on the first call, its initialization guarded by the language
// against concurrent first calls, and shared by every later caller.
Keychain& Keychain::defaultKeychain() {
    static Keychain keychain{std::string(defaultService), {}};
    return keychain;
}

KeychainItemQuery Keychain::query(std::string_view key) const {
    return {m_service, std::string(key)};
}

std::optional<Bytes> Keychain::dataForKey(std::string_view key, DomainError* error) const {
    KeychainItem item;
    const KeychainStatus status = m_platform->find(query(key), &item);
    // The error is filled for every failed status, itemNotFound included; only the log line is
    // held back for that status, so a missing key stays quiet.
    if (status != keychain_status::success) {
        if (error) {
            *error = statusError(status);
        }
        if (status != keychain_status::itemNotFound) {
            log("Keychain failed to retrieve data for key " + quotedKey(key) +
                ", error: " + std::to_string(status));
        }
        return std::nullopt;
    }
    return std::move(item.value);
}

std::optional<PropertyListObject> Keychain::objectForKey(std::string_view key,
                                                         DomainError* error) const {
    const auto bytes = dataForKey(key, error);
    if (!bytes) {
        return std::nullopt;
    }
    // Decoded into a local error so the log line can describe it even when the caller passed null;
    // a failed read above has already left its own error.
    DomainError decodeError;
    auto object = decodeKeychainValue(*bytes, &decodeError);
    if (!object) {
        log("Keychain failed to decode data for key " + quotedKey(key) +
            ", error: " + decodeError.description());
        if (error) {
            *error = std::move(decodeError);
        }
    }
    return object;
}

bool Keychain::setObject(const std::optional<PropertyListObject>& object, std::string_view key,
                         const std::optional<KeychainAccessList>& access, DomainError* error) {
    return object ? store(*object, key, access, error) : remove(key, error);
}

bool Keychain::store(const PropertyListObject& object, std::string_view key,
                     const std::optional<KeychainAccessList>& access, DomainError* error) {
    auto bytes = encodeKeychainValue(object, error);
    if (!bytes) {
        return false;
    }
    log("Data size: " + std::to_string(bytes->size()) + " bytes");
    const std::string failure =
        "Keychain failed to store data for key " + quotedKey(key) + ", error: ";
    // Loaded once so the value validated is the one stored, even if setAccessibility runs
    // meanwhile.
    const KeychainAccessibility accessibility = m_accessibility.load();
    if (!isKnown(accessibility)) {
        return fail(keychain_status::parameterError, error, failure);
    }

    const KeychainItemQuery itemQuery = query(key);
    const KeychainItem changes{std::move(*bytes), static_cast<int>(accessibility), access};
    DomainError lookup;
    KeychainStatus status;
    // The read picks the call: an existing item is updated, itemNotFound leads to add, and any
    // other status is passed on with nothing written; dataForKey has then already logged it, and
    // fail logs it again.
    if (dataForKey(key, &lookup)) {
        status = m_platform->update(itemQuery, changes);
    } else if (lookup.code == keychain_status::itemNotFound) {
        status = m_platform->add(itemQuery, changes);
    } else {
        // Adding beside an item that could not be read would leave two items for one key.
        status = static_cast<KeychainStatus>(lookup.code);
    }
    if (status != keychain_status::success) {
        return fail(status, error, failure);
    }
    return true;
}

bool Keychain::remove(std::string_view key, DomainError* error) {
    // Deleting directly, rather than after reading the value, also removes a value that no longer
    // decodes, and a keychain that refuses the read is reported instead of taken for empty.
    const KeychainStatus status = m_platform->remove(query(key));
    // Treating itemNotFound as success makes a second removal of the same key return true as well.
    if (status == keychain_status::success || status == keychain_status::itemNotFound) {
        return true;
    }
    return fail(status, error,
                "Keychain failed to delete data for key " + quotedKey(key) + ", error: ");
}

bool Keychain::resetKeychain(DomainError* error) {
    // Stops at the first failing class, so later classes are left as they are and *error holds
    // that class's status.
    for (const KeychainItemClass itemClass : allItemClasses) {
        if (!deleteAllKeysForSecClass(itemClass, error)) {
            return false;
        }
    }
    return true;
}

bool Keychain::deleteAllKeysForSecClass(KeychainItemClass itemClass, DomainError* error) {
    if (itemClass != KeychainItemClass::genericPassword) {
        return true;
    }
    const KeychainStatus status = m_platform->removeAll();
    if (status == keychain_status::success || status == keychain_status::itemNotFound) {
        return true;
    }
    if (error) {
        *error = statusError(status);
    }
    log("Error deleting keychain data (" + std::to_string(status) + ")");
    return false;
}

} // namespace kesh
