/*
 * Lets a process observe and post named notifications, both locally and across processes over the
 * session bus. Impl keeps, under one recursive mutex, a map from name to observer entries; each
 * entry is keyed by an address (a token it made, or a QObject) and holds the handlers added under
 * it. add registers a name on the bus when it is first seen, and remove unregisters a name left
 * with no live observer. post sends over the bus when it can and delivers locally only otherwise,
 * because the bus's echo reaches deliver through its callback. deliver collects handlers under the
 * lock and calls them outside it.
 */
#include "platform/notify/ZNVDarwinNotificationCenter.h"

#include "platform/notify/SessionNotifyBus.h"
#include "platform/runloop/MainQueue.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kesh {
namespace {

// Prefix used by otpDarwinNotificationCenter.
constexpr std::string_view kBundleIdentifier = "org.kesh.Davezeziv";

using Closure = std::function<void()>;

bool travels(std::string_view name) {
    return SessionNotifyBus::canCarry(name);
}

// key is the token's or QObject's address. alive says whether that owner still exists, so a reused
// address can be told from the old observer.
struct ObserverEntry {
    const void* key = nullptr;
    bool isTarget = false;
    QPointer<QObject> target;
    std::weak_ptr<const void> token;
    // In the order added; each only queues the caller's handler.
    std::vector<Closure> handlers;

    bool alive() const { return isTarget ? !target.isNull() : !token.expired(); }
};

// Prints at most once per process, even across threads, since exchange returns the earlier value.
void sayBusIsOff(const QString& reason) {
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
        std::fprintf(stderr,
                     "kesh: cross-process notifications are off, they stay inside this process: "
                     "%s\n",
                     reason.toLocal8Bit().constData());
    }
}

struct BusDeleter {
    void operator()(SessionNotifyBus* bus) const {
        // A QObject must die in its thread; away from it, let its event loop do it.
        if (bus->thread() == QThread::currentThread() || QCoreApplication::instance() == nullptr) {
            delete bus;
        } else {
            bus->deleteLater();
        }
    }
};

} // namespace

class ZNVDarwinNotificationCenter::Impl : public std::enable_shared_from_this<Impl> {
public:
    // Undoes the observe call made for each name still registered that could travel.
    ~Impl() {
        if (m_bus) {
            for (const auto& [name, entries] : m_registeredNotifications) {
                if (travels(name)) {
                    m_bus->unobserve(name);
                }
            }
        }
    }

    // addObserverForName passes a token and no target; addObserver passes a target and no token.
    void add(std::string_view name, const void* key, QObject* target, ZNVObserverToken token,
             Closure handler) {
        std::lock_guard lock(m_mutex);
        auto table = m_registeredNotifications.find(name);
        if (table == m_registeredNotifications.end()) {
            // Before the insert: a bus connected just now registers the names already known.
            SessionNotifyBus* const sessionBus = bus();
            table =
                m_registeredNotifications.emplace(std::string(name), std::vector<ObserverEntry>{})
                    .first;
            if (sessionBus != nullptr && travels(name)) {
                sessionBus->observe(name);
            }
        }
        auto& entries = table->second;
        auto entry = std::find_if(entries.begin(), entries.end(),
                                  [key](const ObserverEntry& e) { return e.key == key; });
        if (entry != entries.end() && !entry->alive()) {
            // The address of a dead observer, now someone else's.
            entries.erase(entry);
            entry = entries.end();
        }
        if (entry == entries.end()) {
            ObserverEntry fresh;
            fresh.key = key;
            fresh.isTarget = target != nullptr;
            fresh.target = target;
            fresh.token = token;
            entries.push_back(std::move(fresh));
            entry = std::prev(entries.end());
        }
        // The same key added twice for one name keeps both handlers, so one post runs both.
        entry->handlers.push_back(std::move(handler));
        if (token) {
            // The centre keeps its own strong reference, because the entry holds the token only
            // weakly and alive() depends on it; emplace leaves an existing reference in place.
            m_retainedObservers.emplace(key, std::move(token));
        }
    }

    // A name stays registered while any other live entry remains; entries of dead observers do not
    // keep it.
    void remove(const void* key, std::string_view name) {
        std::lock_guard lock(m_mutex);
        const auto table = m_registeredNotifications.find(name);
        if (table != m_registeredNotifications.end()) {
            auto& entries = table->second;
            std::erase_if(entries, [key](const ObserverEntry& e) { return e.key == key; });
            if (std::none_of(entries.begin(), entries.end(),
                             [](const ObserverEntry& e) { return e.alive(); })) {
                m_registeredNotifications.erase(table);
                // Never for a name not registered: a rule removed twice could take another's.
                if (m_bus && travels(name)) {
                    m_bus->unobserve(name);
                }
            }
        }
        m_retainedObservers.erase(key);
    }

    void removeEverywhere(const void* key) {
        std::lock_guard lock(m_mutex);
        // Names are copied first because remove may erase from the map being walked; the recursive
        // mutex lets remove lock again.
        std::vector<std::string> names;
        names.reserve(m_registeredNotifications.size());
        for (const auto& [name, entries] : m_registeredNotifications) {
            names.push_back(name);
        }
        for (const auto& name : names) {
            remove(key, name);
        }
    }

    void post(std::string_view name) {
        SessionNotifyBus* sessionBus = nullptr;
        {
            std::lock_guard lock(m_mutex);
            // bus() runs under the lock since it may create the bus and reads the map.
            sessionBus = bus();
        }
        // The bus brings the signal back to this process too: deliver from there only.
        if (sessionBus == nullptr || !travels(name) || !sessionBus->post(name)) {
            // A name the bus cannot carry, or a failed send, is delivered here exactly once.
            deliver(name);
        }
    }

    void deliver(std::string_view name) {
        std::vector<Closure> handlers;
        {
            std::lock_guard lock(m_mutex);
            const auto table = m_registeredNotifications.find(name);
            if (table == m_registeredNotifications.end()) {
                return;
            }
            auto& entries = table->second;
            // Dead observers are pruned as a side effect of delivery.
            std::erase_if(entries, [](const ObserverEntry& e) { return !e.alive(); });
            for (const auto& entry : entries) {
                handlers.insert(handlers.end(), entry.handlers.begin(), entry.handlers.end());
            }
        }
        // A caller's queue may run work inline; keep that out of the lock.
        for (const auto& handler : handlers) {
            handler();
        }
    }

private:
    // Connects on first need, once there is an application to deliver in. Null without a bus.
    SessionNotifyBus* bus() {
        // Only one attempt is ever made: afterwards this returns the bus, or null after a failed
        // connect; before an application exists it returns null without trying.
        if (m_busTried || QCoreApplication::instance() == nullptr) {
            return m_bus.get();
        }
        m_busTried = true;
        std::unique_ptr<SessionNotifyBus, BusDeleter> created(
            new SessionNotifyBus([weak = weak_from_this()](const std::string& name) {
                if (const auto self = weak.lock()) {
                    self->deliver(name);
                }
            }));
        // A failed bus is released through BusDeleter on return, and m_busTried keeps it from
        // being retried.
        if (!created->isConnected()) {
            sayBusIsOff(created->error());
            return nullptr;
        }
        m_bus = std::move(created);
        // Names registered before the connection existed are observed now.
        for (const auto& [name, entries] : m_registeredNotifications) {
            if (travels(name)) {
                m_bus->observe(name);
            }
        }
        return m_bus.get();
    }

    // Recursive: removal from every name goes through removal from one.
    std::recursive_mutex m_mutex;
    // Keys are exactly the names observed on the bus.
    std::map<std::string, std::vector<ObserverEntry>, std::less<>> m_registeredNotifications;
    // Tokens this centre made, alive until removed.
    std::map<const void*, ZNVObserverToken> m_retainedObservers;
    std::unique_ptr<SessionNotifyBus, BusDeleter> m_bus;
    bool m_busTried = false;
};

ZNVDarwinNotificationCenter::ZNVDarwinNotificationCenter()
    : m_impl(std::make_shared<Impl>()) {}

ZNVDarwinNotificationCenter::~ZNVDarwinNotificationCenter() = default;

std::shared_ptr<ZNVDarwinNotificationCenter> ZNVDarwinNotificationCenter::defaultCenter() {
    // Never destroyed: observers may outlive static destruction order.
    static const auto* center = new std::shared_ptr<ZNVDarwinNotificationCenter>(
        std::make_shared<ZNVDarwinNotificationCenter>());
    // Every call returns the same shared centre.
    return *center;
}

ZNVNotificationCenterPrefixWrapper
ZNVDarwinNotificationCenter::centerWithPrefix(std::string_view prefix) {
    return ZNVNotificationCenterPrefixWrapper(defaultCenter(), prefix);
}

ZNVNotificationCenterPrefixWrapper ZNVDarwinNotificationCenter::otpDarwinNotificationCenter() {
    return centerWithPrefix(kBundleIdentifier);
}

ZNVObserverToken ZNVDarwinNotificationCenter::addObserverForName(std::string_view name,
                                                                 ZNVQueue queue, Handler handler) {
    // A one-byte allocation whose address is the observer's key, unique for as long as the token
    // lives.
    auto token = std::make_shared<const char>('\0');
    const void* key = token.get();
    m_impl->add(
        name, key, nullptr, token,
        [handler = std::move(handler), fullName = std::string(name), queue = std::move(queue)] {
            auto work = [handler, fullName] {
                if (handler) {
                    handler(Notification{fullName, nullptr, {}});
                }
            };
            // Without a queue, work goes to the main queue.
            if (queue) {
                queue(std::move(work));
            } else {
                MainQueue::async(std::move(work));
            }
        });
    return token;
}

void ZNVDarwinNotificationCenter::addObserver(QObject* observer, Handler selector,
                                              std::string_view name) {
    if (observer == nullptr) {
        return;
    }
    m_impl->add(name, static_cast<const void*>(observer), observer, nullptr,
                [target = QPointer<QObject>(observer), selector = std::move(selector),
                 fullName = std::string(name)] {
                    // The QPointer is checked again when the work runs, since the observer may be
                    // destroyed between post and run.
                    MainQueue::async([target, selector, fullName] {
                        if (!target.isNull() && selector) {
                            selector(Notification{fullName, nullptr, {}});
                        }
                    });
                });
}

void ZNVDarwinNotificationCenter::removeObserver(const void* observer) {
    if (observer != nullptr) {
        m_impl->removeEverywhere(observer);
    }
}

void ZNVDarwinNotificationCenter::removeObserver(const void* observer, std::string_view name) {
    if (observer != nullptr) {
        m_impl->remove(observer, name);
    }
}

void ZNVDarwinNotificationCenter::postNotification(const Notification& notification) {
    // Only the name is posted; receivers get a Notification with a null second field and empty
    // third field.
    postNotificationName(notification.name);
}

void ZNVDarwinNotificationCenter::postNotificationName(std::string_view name) {
    m_impl->post(name);
}

} // namespace kesh
