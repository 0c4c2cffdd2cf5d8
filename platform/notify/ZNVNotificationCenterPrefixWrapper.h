#pragma once

#include "platform/notify/ZNVNotificationCenter.h"

#include <memory>
#include <string>
#include <string_view>

namespace kesh {

// Puts every name under "<prefix>." so that the names on the bus belong to this system alone.
// Holds nothing but the centre and the prefix: what one wrapper registers, another with the same
// prefix can remove.
class ZNVNotificationCenterPrefixWrapper final : public ZNVNotificationCenter {
public:
    // Leading and trailing dots of `prefix` are dropped.
    ZNVNotificationCenterPrefixWrapper(std::shared_ptr<ZNVNotificationCenter> notificationCenter,
                                       std::string_view prefix);

    const std::shared_ptr<ZNVNotificationCenter>& notificationCenter() const {
        return m_notificationCenter;
    }
    const std::string& prefix() const { return m_prefix; }
    std::string prefixedName(std::string_view name) const;

    using ZNVNotificationCenter::addObserver;
    using ZNVNotificationCenter::removeObserver;

    [[nodiscard]] ZNVObserverToken addObserverForName(std::string_view name, ZNVQueue queue,
                                                      Handler handler) override;
    void addObserver(QObject* observer, Handler selector, std::string_view name) override;
    // Every name of `observer`, prefixed or not.
    void removeObserver(const void* observer) override;
    void removeObserver(const void* observer, std::string_view name) override;
    void postNotification(const Notification& notification) override;
    void postNotificationName(std::string_view name) override;

private:
    std::shared_ptr<ZNVNotificationCenter> m_notificationCenter;
    std::string m_prefix;
};

} // namespace kesh
