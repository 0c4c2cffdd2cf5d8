#pragma once

#include "platform/notify/ZNVNotificationCenter.h"
#include "platform/notify/ZNVNotificationCenterPrefixWrapper.h"

#include <memory>
#include <string_view>

namespace kesh {

// Name-only notifications between the processes of the session (see SessionNotifyBus). A name
// posted reaches its observers in every process, the poster's own included, once each. Without a
// session bus it keeps working inside this process and says once, on stderr, why. Names the bus
// cannot carry (over 512 bytes, not UTF-8, with NUL) stay inside this process as well.
//
// Thread-safe; handlers never run under the centre's lock, so they may add and remove observers.
// Block tokens stay registered until removed, even when the caller drops them; observers added
// by target are held weakly and fall silent when their QObject goes.
class ZNVDarwinNotificationCenter final : public ZNVNotificationCenter {
public:
    ZNVDarwinNotificationCenter();
    ~ZNVDarwinNotificationCenter() override;
    ZNVDarwinNotificationCenter(const ZNVDarwinNotificationCenter&) = delete;
    ZNVDarwinNotificationCenter& operator=(const ZNVDarwinNotificationCenter&) = delete;

    // Lives for the process.
    static std::shared_ptr<ZNVDarwinNotificationCenter> defaultCenter();
    // A new wrapper around defaultCenter() on every call.
    static ZNVNotificationCenterPrefixWrapper centerWithPrefix(std::string_view prefix);
    // The one centre the rest of the system uses: names under "org.kesh.Davezeziv.".
    static ZNVNotificationCenterPrefixWrapper otpDarwinNotificationCenter();

    using ZNVNotificationCenter::addObserver;
    using ZNVNotificationCenter::removeObserver;

    [[nodiscard]] ZNVObserverToken addObserverForName(std::string_view name, ZNVQueue queue,
                                                      Handler handler) override;
    void addObserver(QObject* observer, Handler selector, std::string_view name) override;
    void removeObserver(const void* observer) override;
    void removeObserver(const void* observer, std::string_view name) override;
    void postNotification(const Notification& notification) override;
    void postNotificationName(std::string_view name) override;

    class Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace kesh
