#pragma once

#include "platform/keychain/PlatformKeychain.h"

#include <memory>
#include <string>
#include <string_view>

namespace kesh {

// Generic-password items in the freedesktop Secret Service (gnome-keyring, KWallet) of the session
// bus, through libsecret's synchronous calls: one item per service and account, under an item
// schema of our own. The value is the item's secret (binary, "application/octet-stream"); service,
// account, accessibility and access list are item attributes. New items go to the default
// collection. Locked items are unlocked on use, which may prompt the user; a refused or dismissed
// unlock gives authorizationFailed. No session bus, or no Secret Service on it, gives notAvailable.
class SecretServiceKeychain final : public PlatformKeychain {
public:
    static constexpr std::string_view defaultSchemaName = "org.kesh.Davezeziv.GenericPassword";

    // Items are kept under schemaName and only items of that schema are seen, so tests can use a
    // schema of their own and never touch real items.
    explicit SecretServiceKeychain(std::string schemaName = std::string(defaultSchemaName));
    ~SecretServiceKeychain() override;
    SecretServiceKeychain(const SecretServiceKeychain&) = delete;
    SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

    KeychainStatus add(const KeychainItemQuery& query, const KeychainItem& item) override;
    KeychainStatus update(const KeychainItemQuery& query, const KeychainItem& changes) override;
    KeychainStatus find(const KeychainItemQuery& query, KeychainItem* item) override;
    KeychainStatus remove(const KeychainItemQuery& query) override;
    KeychainStatus removeAll() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kesh
