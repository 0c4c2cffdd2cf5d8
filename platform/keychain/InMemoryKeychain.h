#pragma once

#include "platform/keychain/PlatformKeychain.h"

#include <mutex>
#include <vector>

namespace kesh {

// A keychain in this process's memory with the Secret Service keychain's statuses, for tests of
// what the real service cannot be made to do on demand: refuse.
class InMemoryKeychain final : public PlatformKeychain {
public:
    // From now on every operation answers status instead of doing its work; success restores
    // normal operation.
    void refuseWith(KeychainStatus status);

    KeychainStatus add(const KeychainItemQuery& query, const KeychainItem& item) override;
    KeychainStatus update(const KeychainItemQuery& query, const KeychainItem& changes) override;
    KeychainStatus find(const KeychainItemQuery& query, KeychainItem* item) override;
    KeychainStatus remove(const KeychainItemQuery& query) override;
    KeychainStatus removeAll() override;

private:
    struct Stored {
        std::string service;
        std::string account;
        KeychainItem item;
    };

    static bool matches(const Stored& stored, const KeychainItemQuery& query);

    std::mutex m_mutex;
    std::vector<Stored> m_items;
    KeychainStatus m_refusal = keychain_status::success;
};

} // namespace kesh
