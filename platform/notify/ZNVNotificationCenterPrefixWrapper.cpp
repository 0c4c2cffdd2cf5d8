/*
 * Forwards every call to the wrapped centre after turning each name into the prefix, one dot and
 * the name. The wrapper keeps no registrations of its own, so tokens and observers pass straight
 * through to the wrapped centre.
 */
#include "platform/notify/ZNVNotificationCenterPrefixWrapper.h"

#include <utility>

namespace kesh {

ZNVNotificationCenterPrefixWrapper::ZNVNotificationCenterPrefixWrapper(
    std::shared_ptr<ZNVNotificationCenter> notificationCenter, std::string_view prefix)
    : m_notificationCenter(std::move(notificationCenter)) {
    // Example: "..org.kesh." gives first 2 and last 9, so 8 characters, "org.kesh". A prefix of
    // dots only, or an empty one, leaves m_prefix empty, and names then come out as ".name".
    const auto first = prefix.find_first_not_of('.');
    if (first != std::string_view::npos) {
        m_prefix = prefix.substr(first, prefix.find_last_not_of('.') - first + 1);
    }
}

std::string ZNVNotificationCenterPrefixWrapper::prefixedName(std::string_view name) const {
    std::string full;
    full.reserve(m_prefix.size() + 1 + name.size());
    full.append(m_prefix).append(1, '.').append(name);
    return full;
}

ZNVObserverToken ZNVNotificationCenterPrefixWrapper::addObserverForName(std::string_view name,
                                                                        ZNVQueue queue,
                                                                        Handler handler) {
    return m_notificationCenter->addObserverForName(prefixedName(name), std::move(queue),
                                                    std::move(handler));
}

void ZNVNotificationCenterPrefixWrapper::addObserver(QObject* observer, Handler selector,
                                                     std::string_view name) {
    m_notificationCenter->addObserver(observer, std::move(selector), prefixedName(name));
}

void ZNVNotificationCenterPrefixWrapper::removeObserver(const void* observer) {
    m_notificationCenter->removeObserver(observer);
}

void ZNVNotificationCenterPrefixWrapper::removeObserver(const void* observer,
                                                        std::string_view name) {
    m_notificationCenter->removeObserver(observer, prefixedName(name));
}

void ZNVNotificationCenterPrefixWrapper::postNotification(const Notification& notification) {
    // Rebuilt with a null object and empty user information, so only the prefixed name reaches the
    // wrapped centre.
    m_notificationCenter->postNotification(
        Notification{prefixedName(notification.name), nullptr, {}});
}

void ZNVNotificationCenterPrefixWrapper::postNotificationName(std::string_view name) {
    m_notificationCenter->postNotificationName(prefixedName(name));
}

} // namespace kesh
