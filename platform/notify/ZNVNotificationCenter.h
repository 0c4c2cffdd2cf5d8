#pragma once

#include "platform/runloop/Notification.h"

#include <QObject>
#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kesh {

// Identifies a block registration until it is passed to removeObserver. Compared by identity.
using ZNVObserverToken = std::shared_ptr<const void>;

// Where a block handler runs: the executor receives the work to do. Empty means the main queue.
using ZNVQueue = std::function<void(std::function<void()>)>;

// Cross-process notifications carry a name only: handlers always get a notification with no
// object and no user information.
class ZNVNotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    virtual ~ZNVNotificationCenter() = default;

    // Runs `handler` on `queue` (the main queue when empty) for every notification `name`.
    [[nodiscard]] virtual ZNVObserverToken addObserverForName(std::string_view name, ZNVQueue queue,
                                                              Handler handler) = 0;
    // Calls `selector` asynchronously on the main queue while `observer` lives; `observer` is
    // held weakly. Registering twice for one name calls it twice.
    virtual void addObserver(QObject* observer, Handler selector, std::string_view name) = 0;
    // `observer` is the QObject or the token; null does nothing.
    virtual void removeObserver(const void* observer) = 0;
    virtual void removeObserver(const void* observer, std::string_view name) = 0;
    // Only the name travels.
    virtual void postNotification(const Notification& notification) = 0;
    virtual void postNotificationName(std::string_view name) = 0;

    template <typename Target, typename Method>
    requires std::derived_from<Target, QObject> && std::is_member_function_pointer_v<Method>
    void addObserver(Target* observer, Method method, std::string_view name) {
        addObserver(
            static_cast<QObject*>(observer),
            [observer, method](const Notification& notification) {
                if constexpr (std::is_invocable_v<Method, Target*, const Notification&>) {
                    std::invoke(method, observer, notification);
                } else {
                    std::invoke(method, observer);
                }
            },
            name);
    }
    // Derived pointers must reach the QObject subobject, not the complete object's address.
    void removeObserver(const QObject* observer) {
        removeObserver(static_cast<const void*>(observer));
    }
    void removeObserver(const QObject* observer, std::string_view name) {
        removeObserver(static_cast<const void*>(observer), name);
    }
    void removeObserver(const ZNVObserverToken& token) { removeObserver(token.get()); }
    void removeObserver(const ZNVObserverToken& token, std::string_view name) {
        removeObserver(token.get(), name);
    }
};

} // namespace kesh
