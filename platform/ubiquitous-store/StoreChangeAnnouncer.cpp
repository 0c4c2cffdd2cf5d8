/*
 * Connects the store's change callback to the notification centre: each batch of changed keys
 * becomes standard strings and is posted as one external-change notification, with the store as
 * sender.
 */
#include "platform/ubiquitous-store/StoreChangeAnnouncer.h"

#include "platform/runloop/NotificationCenter.h"
#include "platform/ubiquitous-store/UbiquitousStore.h"

#include <string>
#include <vector>

namespace kesh {

void announceStoreChanges(UbiquitousStore& store, NotificationCenter& center) {
    store.setChangeHandler([&store, &center](UbiquitousStore::ChangeReason,
                                             const QStringList& keys) {
        std::vector<std::string> changed;
        changed.reserve(static_cast<std::size_t>(keys.size()));
        for (const QString& key : keys) {
            changed.push_back(key.toStdString());
        }
        UserInfo userInfo;
        // The reason the store passes in is ignored; every post reports a change made elsewhere.
        userInfo[ubiquitousStoreChangeReasonKey] = ubiquitousStoreServerChange;
        userInfo[ubiquitousStoreChangedKeysKey] = std::move(changed);
        center.post(ubiquitousStoreDidChangeExternallyNotification, &store, std::move(userInfo));
    });
}

} // namespace kesh
