#pragma once

#include "davezeziv-common/sync/DomainError.h"
#include "davezeziv-common/sync/PropertyListObject.h"
#include "platform/keychain/PlatformKeychain.h"
#include "platform/memory/Bytes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kesh {

// Keychain errors: the code is the keychain status (keychain_status), or keychainDecodeErrorCode
// when stored bytes are neither a property list nor text and the parser had no error to give.
inline constexpr std::string_view keychainErrorDomain = "KeychainErrorDomain";
inline constexpr std::int64_t keychainObjectNotInKeychainErrorCode = keychain_status::itemNotFound;
inline constexpr std::int64_t keychainDecodeErrorCode = 3874;

// When a stored item may be read. Recorded with every item; the Secret Service does not enforce
// it (its collections are simply locked or unlocked).
enum class KeychainAccessibility : int {
    whenUnlocked = 0,
    afterFirstUnlock = 1,
    always = 2,
    whenUnlockedThisDeviceOnly = 3,
    afterFirstUnlockThisDeviceOnly = 4,
    alwaysThisDeviceOnly = 5,
};

// Keychain item classes. Only generic passwords exist here.
enum class KeychainItemClass { genericPassword, internetPassword, certificate, key, identity };

// Small values (strings and property-list objects) kept as generic-password items, one per key,
// all under one service: the key is the item's account. Failures are reported, never thrown: a
// false or absent result, an error in *error when error is not null (KeychainErrorDomain with the
// keychain status as code, or the property-list reader's or writer's error), and a line on
// standard error. Values never appear in those lines. Safe to use from any thread.
class Keychain {
public:
    // The service of defaultKeychain(): the application's identifier.
    static constexpr std::string_view defaultService = "org.kesh.Davezeziv";

    // No service and no access group.
    Keychain();
    // An empty service sets no service attribute (and then reads match items of any service). The
    // access group is kept for callers; nothing here uses it.
    Keychain(std::string service, std::string accessGroup,
             KeychainAccessibility accessibility = KeychainAccessibility::whenUnlocked);
    // Items kept in platform instead of the session's Secret Service.
    Keychain(std::string service, std::string accessGroup, KeychainAccessibility accessibility,
             std::shared_ptr<PlatformKeychain> platform);
    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;

    // One instance for the process, created on first use, with defaultService and no access group.
    static Keychain& defaultKeychain();

    const std::string& service() const { return m_service; }
    const std::string& accessGroup() const { return m_accessGroup; }
    KeychainAccessibility accessibility() const { return m_accessibility.load(); }
    void setAccessibility(KeychainAccessibility accessibility) { m_accessibility = accessibility; }

    // The stored bytes. An absent item gives keychainObjectNotInKeychainErrorCode without a log
    // line.
    std::optional<Bytes> dataForKey(std::string_view key, DomainError* error = nullptr) const;
    // The stored value: a string, or the property-list object that was stored.
    std::optional<PropertyListObject> objectForKey(std::string_view key,
                                                   DomainError* error = nullptr) const;
    std::optional<PropertyListObject> operator[](std::string_view key) const {
        return objectForKey(key);
    }

    // Stores object under key, replacing what was there (and the item's access list when access
    // is given; without one an existing item keeps its list). No object removes the key.
    bool setObject(const std::optional<PropertyListObject>& object, std::string_view key,
                   const std::optional<KeychainAccessList>& access, DomainError* error = nullptr);
    bool setObject(const std::optional<PropertyListObject>& object, std::string_view key,
                   DomainError* error = nullptr) {
        return setObject(object, key, std::nullopt, error);
    }
    // Removing a key that has no item succeeds.
    bool removeObjectForKey(std::string_view key, DomainError* error = nullptr) {
        return setObject(std::nullopt, key, error);
    }

    // Deletes every item of every class, class by class, stopping at the first failure.
    bool resetKeychain(DomainError* error = nullptr);
    // Deletes every item of the class that this keychain reaches, under any service. Having
    // nothing to delete is success; classes other than generic passwords hold nothing here.
    bool deleteAllKeysForSecClass(KeychainItemClass itemClass, DomainError* error = nullptr);

private:
    KeychainItemQuery query(std::string_view key) const;
    bool store(const PropertyListObject& object, std::string_view key,
               const std::optional<KeychainAccessList>& access, DomainError* error);
    bool remove(std::string_view key, DomainError* error);

    const std::string m_service;
    const std::string m_accessGroup;
    std::atomic<KeychainAccessibility> m_accessibility;
    const std::shared_ptr<PlatformKeychain> m_platform;
};

} // namespace kesh
