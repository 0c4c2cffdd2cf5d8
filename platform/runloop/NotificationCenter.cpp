/*
 * Keeps registrations as shared Registration records in a name-keyed map behind one mutex. post()
 * copies the list for the name under the lock, then runs or queues each handler outside it.
 * Removal clears each record's active flag as well as erasing it, so a copy already taken or a
 * closure already queued skips that record. Tokens and destroyed-signal connections hold the Impl
 * only weakly, so they do nothing once the centre is gone.
 */
#include "platform/runloop/NotificationCenter.h"

#include "platform/runloop/MainQueue.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace kesh {
namespace {

struct Registration {
    // Assigned by Impl::newId, starting at 1; token and destroyed-signal removal find the record
    // by this id.
    std::uint64_t id = 0;
    std::string name;
    // Null matches notifications from any sender.
    const void* object = nullptr;
    ObserverQueue queue = ObserverQueue::Posting;
    NotificationCenter::Handler handler;
    // Set for target registrations: the key for removal, and the guard against a dead target.
    const QObject* targetKey = nullptr;
    // targetKey keeps the raw address after the target dies, so removal by pointer still matches;
    // only this QPointer turns null.
    QPointer<QObject> target;
    QMetaObject::Connection targetDestroyed;
    // Cleared on removal, so that a delivery already under way skips this observer.
    std::atomic<bool> active{true};

    bool shouldRun() const {
        // Block registrations have no targetKey and so skip the target check.
        return handler && active.load() && (targetKey == nullptr || !target.isNull());
    }
};

using RegistrationPtr = std::shared_ptr<Registration>;

} // namespace

class NotificationCenter::Impl {
public:
    // Atomic increment, so ids stay unique without holding m_mutex.
    std::uint64_t newId() { return m_nextId++; }

    void add(const RegistrationPtr& registration) {
        std::lock_guard lock(m_mutex);
        // Appended, so the observers of one name are visited in the order they were added.
        m_byName[registration->name].push_back(registration);
    }

    std::vector<RegistrationPtr> observersOf(std::string_view name) {
        std::lock_guard lock(m_mutex);
        const auto found = m_byName.find(name);
        // Returns a copy, so handlers run without the lock and registrations added afterwards miss
        // this delivery.
        return found == m_byName.end() ? std::vector<RegistrationPtr>{} : found->second;
    }

    template <typename Predicate>
    void remove(Predicate matches) {
        std::vector<RegistrationPtr> removed;
        {
            std::lock_guard lock(m_mutex);
            for (auto entry = m_byName.begin(); entry != m_byName.end();) {
                auto& list = entry->second;
                for (auto it = list.begin(); it != list.end();) {
                    if (matches(**it)) {
                        (*it)->active = false;
                        removed.push_back(std::move(*it));
                        it = list.erase(it);
                    } else {
                        ++it;
                    }
                }
                // A name left with no observers is erased, so the map holds only names that have
                // registrations.
                entry = list.empty() ? m_byName.erase(entry) : std::next(entry);
            }
        }
        // Qt takes its own locks here; keep them apart from ours.
        for (const auto& registration : removed) {
            if (registration->targetDestroyed) {
                QObject::disconnect(registration->targetDestroyed);
            }
        }
    }

    void removeId(std::uint64_t id) {
        remove([id](const Registration& r) { return r.id == id; });
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::vector<RegistrationPtr>, std::less<>> m_byName;
    std::atomic<std::uint64_t> m_nextId{1};
};

NotificationCenter::NotificationCenter()
    : m_impl(std::make_shared<Impl>()) {}

NotificationCenter::~NotificationCenter() {
    // Clears every registration and disconnects its destroyed-signal connection; queued closures
    // still hold their records but find them inactive.
    m_impl->remove([](const Registration&) { return true; });
}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Function-local static: built on first use, with thread-safe initialisation.
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* object,
                                              ObserverQueue queue, Handler handler) {
    auto registration = std::make_shared<Registration>();
    registration->name = std::move(name);
    registration->object = object;
    registration->queue = queue;
    registration->handler = std::move(handler);
    registration->id = m_impl->newId();
    m_impl->add(registration);
    // The token holds only a weak Impl pointer and the id, so destroying it after the centre is
    // gone does nothing.
    return ObserverToken([weakImpl = std::weak_ptr<Impl>(m_impl), id = registration->id] {
        if (const auto impl = weakImpl.lock()) {
            impl->removeId(id);
        }
    });
}

void NotificationCenter::addObserver(QObject* target, std::string name, const void* object,
                                     ObserverQueue queue, Handler handler) {
    if (target == nullptr) {
        return;
    }
    auto registration = std::make_shared<Registration>();
    registration->name = std::move(name);
    registration->object = object;
    registration->queue = queue;
    registration->handler = std::move(handler);
    registration->targetKey = target;
    registration->target = target;
    registration->id = m_impl->newId();
    // The connection has no context object, so it runs directly in the destroying thread.
    registration->targetDestroyed =
        QObject::connect(target, &QObject::destroyed,
                         [weakImpl = std::weak_ptr<Impl>(m_impl), id = registration->id] {
                             if (const auto impl = weakImpl.lock()) {
                                 impl->removeId(id);
                             }
                         });
    m_impl->add(registration);
    // A target destroyed on another thread before the add above would linger.
    if (registration->target.isNull()) {
        m_impl->removeId(registration->id);
    }
}

void NotificationCenter::removeObserver(const QObject* target) {
    if (target == nullptr) {
        return;
    }
    // Matches on targetKey, so a target's registrations are found even after its QObject has been
    // destroyed.
    m_impl->remove([target](const Registration& r) { return r.targetKey == target; });
}

void NotificationCenter::removeObserver(const QObject* target, std::string_view name) {
    if (target == nullptr) {
        return;
    }
    m_impl->remove(
        [target, name](const Registration& r) { return r.targetKey == target && r.name == name; });
}

void NotificationCenter::post(const Notification& notification) {
    std::shared_ptr<const Notification> queued;
    for (const auto& registration : m_impl->observersOf(notification.name)) {
        // A registration bound to an object sees only notifications from that exact address; an
        // unbound one sees them all.
        if (registration->object != nullptr && registration->object != notification.object) {
            continue;
        }
        if (registration->queue == ObserverQueue::Posting) {
            if (registration->shouldRun()) {
                registration->handler(notification);
            }
            continue;
        }
        // One shared copy serves every Main observer of this post: with three of them, one copy is
        // made and each queued closure holds it.
        if (!queued) {
            queued = std::make_shared<const Notification>(notification);
        }
        // The closure keeps the record alive, and shouldRun is checked when the closure runs, not
        // when it is queued.
        MainQueue::async([registration, queued] {
            if (registration->shouldRun()) {
                registration->handler(*queued);
            }
        });
    }
}

void NotificationCenter::post(std::string name, const void* object, UserInfo userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

} // namespace kesh
