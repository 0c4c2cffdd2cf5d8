#pragma once

#include "platform/runloop/Notification.h"
#include "platform/runloop/ObserverToken.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QObject;

namespace kesh {

// Where an observer's handler runs.
enum class ObserverQueue {
    // Synchronously, on the posting thread, before post() returns.
    Posting,
    // Later, on the Qt main thread (see MainQueue). A handler whose observer is removed, or whose
    // target is destroyed, before it gets its turn is skipped. Dropped without a QCoreApplication.
    Main,
};

// Name-based in-process notifications. Thread-safe: any thread may post, add and remove, also
// from inside a handler; no handler runs while the centre's lock is held. An observer registered
// while a notification is being delivered does not receive that notification; one removed during
// delivery (on the delivering thread) is not called any more.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre.
    static NotificationCenter& defaultCenter();

    // Observes `name`, from `object` only unless it is null. Removed when the token goes.
    [[nodiscard]] ObserverToken addObserver(std::string name, const void* object,
                                            ObserverQueue queue, Handler handler);

    // Observes `name` on behalf of `target` until removed or until `target` is destroyed.
    void addObserver(QObject* target, std::string name, const void* object, ObserverQueue queue,
                     Handler handler);
    // Every registration of `target`, or only those for `name`.
    void removeObserver(const QObject* target);
    void removeObserver(const QObject* target, std::string_view name);
    void removeObserver(ObserverToken& token) { token.remove(); }

    void post(const Notification& notification);
    void post(std::string name, const void* object = nullptr, UserInfo userInfo = {});

    class Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace kesh
