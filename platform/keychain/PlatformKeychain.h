#pragma once

#include "platform/keychain/KeychainStatus.h"
#include "platform/memory/Bytes.h"

#include <optional>
#include <string>
#include <vector>

namespace kesh {

// The programs allowed to read an item, with the descriptor shown for the list. Recorded with the
// item; the Secret Service does not enforce it (any program of the user's session may read).
struct KeychainAccessList {
    std::string descriptor;
    std::vector<std::string> trustedApplications;

    bool operator==(const KeychainAccessList&) const = default;
};

// Selects generic-password items. An empty service matches items of any service (and an item added
// under it has no service).
struct KeychainItemQuery {
    std::string service;
    std::string account;
};

// What an item holds besides its service and account.
struct KeychainItem {
    Bytes value;
    // Index of the accessibility the item was stored with (recorded, not enforced).
    int accessibility = 0;
    // Absent when the item was stored without an access list.
    std::optional<KeychainAccessList> access;
};

// The generic-password operations of a keychain. Every operation answers a status: success or one
// of keychain_status. Implementations may be used from any thread.
class PlatformKeychain {
public:
    virtual ~PlatformKeychain() = default;

    // Adds an item; duplicateItem when one matches the query already.
    virtual KeychainStatus add(const KeychainItemQuery& query, const KeychainItem& item) = 0;
    // Replaces the value and accessibility of every matching item, and their access list when
    // changes carries one (otherwise the items keep theirs).
    virtual KeychainStatus update(const KeychainItemQuery& query, const KeychainItem& changes) = 0;
    // Copies a matching item into *item.
    virtual KeychainStatus find(const KeychainItemQuery& query, KeychainItem* item) = 0;
    // Deletes every matching item.
    virtual KeychainStatus remove(const KeychainItemQuery& query) = 0;
    // Deletes every generic-password item this keychain reaches; itemNotFound when there is none.
    virtual KeychainStatus removeAll() = 0;

protected:
    PlatformKeychain() = default;
    PlatformKeychain(const PlatformKeychain&) = default;
    PlatformKeychain& operator=(const PlatformKeychain&) = default;
};

} // namespace kesh
