/*
 * Holds keychain items in a vector behind one mutex, for tests. Every operation takes the lock and
 * first returns the configured refusal when one is set, so refuseWith takes effect on the next
 * call from any thread. An item matches a query by its exact account and, only when the query
 * names one, by its service. add refuses a match as a duplicate, update changes every match, find
 * copies the first, remove erases every match and removeAll clears all items.
 */
#include "platform/keychain/InMemoryKeychain.h"

#include <algorithm>

namespace kesh {

void InMemoryKeychain::refuseWith(KeychainStatus status) {
    std::lock_guard lock(m_mutex);
    m_refusal = status;
}

bool InMemoryKeychain::matches(const Stored& stored, const KeychainItemQuery& query) {
    // An empty query service matches items under any service, but the account must always be
    // equal, even when it is empty.
    return (query.service.empty() || stored.service == query.service) &&
           stored.account == query.account;
}

KeychainStatus InMemoryKeychain::add(const KeychainItemQuery& query, const KeychainItem& item) {
    std::lock_guard lock(m_mutex);
    if (m_refusal != keychain_status::success) {
        return m_refusal;
    }
    // With an empty service, an add is a duplicate when any service already holds the account; the
    // new item is stored with the empty service.
    if (std::any_of(m_items.begin(), m_items.end(),
                    [&](const Stored& stored) { return matches(stored, query); })) {
        return keychain_status::duplicateItem;
    }
    m_items.push_back(Stored{query.service, query.account, item});
    return keychain_status::success;
}

KeychainStatus InMemoryKeychain::update(const KeychainItemQuery& query,
                                        const KeychainItem& changes) {
    std::lock_guard lock(m_mutex);
    if (m_refusal != keychain_status::success) {
        return m_refusal;
    }
    KeychainStatus status = keychain_status::itemNotFound;
    // The loop does not stop at the first match, so every matching item receives the changes.
    for (Stored& stored : m_items) {
        if (matches(stored, query)) {
            stored.item.value = changes.value;
            stored.item.accessibility = changes.accessibility;
            // value and accessibility are always replaced; access is replaced only when the
            // changes carry one.
            if (changes.access) {
                stored.item.access = changes.access;
            }
            status = keychain_status::success;
        }
    }
    return status;
}

KeychainStatus InMemoryKeychain::find(const KeychainItemQuery& query, KeychainItem* item) {
    std::lock_guard lock(m_mutex);
    if (m_refusal != keychain_status::success) {
        return m_refusal;
    }
    const auto found = std::find_if(m_items.begin(), m_items.end(),
                                    [&](const Stored& stored) { return matches(stored, query); });
    if (found == m_items.end()) {
        return keychain_status::itemNotFound;
    }
    // A null item pointer asks only whether a match exists.
    if (item) {
        *item = found->item;
    }
    return keychain_status::success;
}

KeychainStatus InMemoryKeychain::remove(const KeychainItemQuery& query) {
    std::lock_guard lock(m_mutex);
    if (m_refusal != keychain_status::success) {
        return m_refusal;
    }
    const auto removed = std::erase_if(m_items, [&](const Stored& s) { return matches(s, query); });
    // Zero erased items reports itemNotFound.
    return removed ? keychain_status::success : keychain_status::itemNotFound;
}

KeychainStatus InMemoryKeychain::removeAll() {
    std::lock_guard lock(m_mutex);
    if (m_refusal != keychain_status::success) {
        return m_refusal;
    }
    const bool any = !m_items.empty();
    m_items.clear();
    // Clearing an already empty keychain reports itemNotFound, as remove does when nothing
    // matched.
    return any ? keychain_status::success : keychain_status::itemNotFound;
}

} // namespace kesh
