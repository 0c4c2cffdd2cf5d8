#pragma once

namespace kesh {

class NotificationCenter;
class UbiquitousStore;

// The store's external-change notification, posted with the store as object.
inline constexpr char ubiquitousStoreDidChangeExternallyNotification[] =
    "NSUbiquitousKeyValueStoreDidChangeExternallyNotification";
// User information: the reason (int, 0 = a change made elsewhere) and the changed keys
// (std::vector<std::string>).
inline constexpr char ubiquitousStoreChangeReasonKey[] = "NSUbiquitousKeyValueStoreChangeReasonKey";
inline constexpr char ubiquitousStoreChangedKeysKey[] = "NSUbiquitousKeyValueStoreChangedKeysKey";
inline constexpr int ubiquitousStoreServerChange = 0;

// From now on, changes that other processes or sync tools make to the store are posted on center
// (on the main thread, where the store watches its folder). Both must outlive the store's
// watching, which ends when the store is destroyed or gets another handler.
void announceStoreChanges(UbiquitousStore& store, NotificationCenter& center);

} // namespace kesh
