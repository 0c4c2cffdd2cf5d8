/*
 * Keeps a key-value store as one file per key in a shared folder and reports changes made by other
 * writers. m_settled holds the stamp last accepted for each key, m_pending the keys whose file
 * differs from it with the time that difference was last seen, and m_cache the bytes read for a
 * given stamp. scan compares the folder with these maps; inotify events, synchronize and
 * setChangeHandler trigger it. settle, run by the single-shot timer, accepts entries that stayed
 * unchanged for a whole settle interval and passes their keys to the change handler.
 */
#include "platform/ubiquitous-store/UbiquitousStore.h"

#include "platform/profile/ProfileFolder.h"
#include "platform/ubiquitous-store/StoreKeyFileName.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kesh {

namespace {

// A temporary file older than this was left by a writer that died.
constexpr std::int64_t staleTemporaryNs = std::int64_t{10} * 60 * 1000000000;

std::int64_t wallClockNs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Calls visit(name) for every entry of folder but "." and "..".
template <typename Visit>
void forEachEntry(const QString& folder, Visit visit) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr) {
        return;
    }
    while (const struct dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String("..")) {
            visit(name);
        }
    }
    ::closedir(dir);
}

} // namespace

QString UbiquitousStore::resolveFolder(const QString& explicitFolder) {
    return resolveProfileFolder(explicitFolder, "KESH_STORE_DIR", "XDG_DATA_HOME", ".local/share",
                                QStringLiteral("kesh-davezeziv/ubiquitous-store"));
}

UbiquitousStore::UbiquitousStore(QString folder, std::chrono::milliseconds settleInterval)
    : m_folder(QDir::cleanPath(folder))
    , m_settleInterval(settleInterval)
    , m_settleTimer(std::make_unique<QTimer>()) {
    m_settleTimer->setSingleShot(true);
    // The timer fires at half the interval, at least 1 ms, so a pending key is examined again soon
    // after it has been quiet for a whole interval; 500 ms gives 250 ms.
    m_settleTimer->setInterval(std::max(m_settleInterval / 2, std::chrono::milliseconds{1}));
    QObject::connect(m_settleTimer.get(), &QTimer::timeout, m_settleTimer.get(),
                     [this] { settle(); });
    // Without a folder, or when it cannot be created, nothing is scanned and every map starts
    // empty.
    if (m_folder.isEmpty() || !makePrivateFolder(m_folder)) {
        return;
    }
    removeStaleTemporaryFiles();
    // What is on disk now is the starting point, except files still being written.
    scan();
    // Files already quiet for a whole interval are accepted silently as the baseline; newer ones
    // stay pending and settle reports them later.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->second.stamp && isQuiet(*it->second.stamp)) {
            m_settled[it->first] = *it->second.stamp;
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
}

UbiquitousStore::~UbiquitousStore() {
    stopWatching();
}

bool UbiquitousStore::isSignedIn() const {
    if (m_folder.isEmpty()) {
        return false;
    }
    const QByteArray path = QFile::encodeName(m_folder);
    struct stat info {};
    // Signed in means the folder exists as a directory and this process may read, write and search
    // it.
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ::access(path.constData(), R_OK | W_OK | X_OK) == 0;
}

QString UbiquitousStore::pathOf(const QString& fileName) const {
    return m_folder + QLatin1Char('/') + fileName;
}

bool UbiquitousStore::isQuiet(const FileStamp& stamp) const {
    const std::int64_t settleNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(m_settleInterval).count();
    // The later of the two times counts, so a metadata change also resets the wait. Example: with
    // a 1 s interval, a file last touched 1.2 s ago is quiet, and one touched 0.5 s ago is not.
    return std::max(stamp.modifiedNs, stamp.changedNs) <= wallClockNs() - settleNs;
}

// Blocks the caller, polling every fifth of the interval, until the stamp has stayed the same for
// a whole interval; it gives up after four intervals or when the file disappears, and leaves the
// last stamp seen in stamp.
bool UbiquitousStore::waitUntilStable(const QString& path, FileStamp& stamp) const {
    const auto step = std::max(m_settleInterval / 5, std::chrono::milliseconds{1});
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer stable;
    stable.start();
    while (waited.elapsed() < 4 * m_settleInterval.count()) {
        std::this_thread::sleep_for(step);
        const std::optional<FileStamp> now = storeFileStamp(path);
        if (!now) {
            return false;
        }
        if (*now != stamp) {
            stamp = *now;
            stable.start();
        } else if (stable.elapsed() >= m_settleInterval.count()) {
            return true;
        }
    }
    return false;
}

std::optional<Bytes> UbiquitousStore::data(const QString& key) {
    const std::optional<QString> name = storeFileNameForKey(key);
    if (!name || m_folder.isEmpty()) {
        return std::nullopt;
    }
    const QString path = pathOf(*name);
    std::optional<FileStamp> stamp = storeFileStamp(path);
    if (!stamp) {
        m_cache.erase(key);
        return std::nullopt;
    }
    const auto cached = m_cache.find(key);
    const auto settled = m_settled.find(key);
    // A stamp is trusted when it is the version already accepted, or when the file has been quiet
    // long enough to be complete.
    bool trusted = (settled != m_settled.end() && settled->second == *stamp) || isQuiet(*stamp);
    if (!trusted && cached == m_cache.end()) {
        // Nothing complete to fall back on (say, right after launch): wait a little for the
        // writer rather than report the key absent.
        trusted = waitUntilStable(path, *stamp);
    }
    if (trusted && cached != m_cache.end() && cached->second.stamp == *stamp) {
        return cached->second.bytes;
    }
    if (trusted) {
        StoreFileContents contents = readStoreFile(path, maxValueSize);
        // The read must also match the stamp checked above; a file replaced in between falls
        // through to the cached value.
        if (contents.status == StoreFileStatus::ok && contents.stamp == *stamp) {
            Bytes bytes = contents.bytes;
            m_cache[key] = Cached{contents.stamp, std::move(contents.bytes)};
            return bytes;
        }
        // An oversized file counts as no value at all, not as a write in progress.
        if (contents.status == StoreFileStatus::tooLarge) {
            m_cache.erase(key);
            return std::nullopt;
        }
    }
    // Someone is writing the file right now: until it settles, the last complete value holds.
    if (cached != m_cache.end()) {
        return cached->second.bytes;
    }
    return std::nullopt;
}

bool UbiquitousStore::setData(const Bytes& value, const QString& key) {
    const std::optional<QString> name = storeFileNameForKey(key);
    if (!name || m_folder.isEmpty() || static_cast<std::int64_t>(value.size()) > maxValueSize) {
        return false;
    }
    const std::optional<FileStamp> stamp = writeStoreFileAtomically(m_folder, *name, value);
    if (!stamp) {
        return false;
    }
    // Our own write: known already, so the watcher stays quiet about it.
    m_settled[key] = *stamp;
    m_pending.erase(key);
    m_cache[key] = Cached{*stamp, value};
    return true;
}

bool UbiquitousStore::removeObject(const QString& key) {
    const std::optional<QString> name = storeFileNameForKey(key);
    if (!name || m_folder.isEmpty() || !removeStoreFile(m_folder, *name)) {
        return false;
    }
    // Forgetting the key means a later scan sees it absent both before and now, so it does not
    // report this removal as another writer's.
    m_settled.erase(key);
    m_pending.erase(key);
    m_cache.erase(key);
    return true;
}

bool UbiquitousStore::synchronize() {
    if (m_folder.isEmpty() || !makePrivateFolder(m_folder)) {
        return false;
    }
    // A handler whose watch could not be started earlier gets another chance here.
    if (m_handler && m_watch < 0) {
        startWatching();
    }
    // Announcements go out from the event loop, never from inside the caller's operation.
    scan();
    // The timer is started only while a notifier exists; otherwise pending keys wait for the next
    // call.
    if (!m_pending.empty() && m_notifier && !m_settleTimer->isActive()) {
        m_settleTimer->start();
    }
    return isSignedIn();
}

void UbiquitousStore::setChangeHandler(ChangeHandler handler) {
    m_handler = std::move(handler);
    // An empty handler also stops the watch and the settle timer; pending keys stay recorded.
    if (!m_handler) {
        stopWatching();
        return;
    }
    if (m_watch < 0) {
        startWatching();
    }
    if (!m_pending.empty() && m_notifier) {
        m_settleTimer->start();
    }
}

void UbiquitousStore::removeStaleTemporaryFiles() {
    const std::int64_t now = wallClockNs();
    forEachEntry(m_folder, [&](const QString& name) {
        if (!name.startsWith(QLatin1String(storeTemporaryPrefix))) {
            return;
        }
        const std::optional<FileStamp> stamp = storeFileStamp(pathOf(name));
        // Only names with the temporary prefix are touched, and only when their modification time
        // is older than staleTemporaryNs, so a recent writer's file is kept.
        if (stamp && stamp->modifiedNs < now - staleTemporaryNs) {
            ::unlink(QFile::encodeName(pathOf(name)).constData());
        }
    });
}

void UbiquitousStore::startWatching() {
    stopWatching();
    if (m_folder.isEmpty()) {
        return;
    }
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) {
        return;
    }
    // IN_ONLYDIR makes the watch fail if the path is no longer a directory, and the self events
    // report the folder itself being deleted or moved away.
    m_watch = ::inotify_add_watch(m_inotify, QFile::encodeName(m_folder).constData(),
                                  IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                      IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                      IN_MOVE_SELF | IN_ONLYDIR);
    if (m_watch < 0) {
        stopWatching();
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_inotify, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { onFolderEvent(); });
    // Whatever changed while nobody watched is announced now.
    scan();
    if (!m_pending.empty()) {
        m_settleTimer->start();
    }
}

void UbiquitousStore::stopWatching() {
    m_settleTimer->stop();
    m_notifier.reset();
    if (m_inotify >= 0) {
        ::close(m_inotify);
    }
    m_inotify = -1;
    m_watch = -1;
}

void UbiquitousStore::onFolderEvent() {
    // The events only say "look again"; the scan finds out what changed.
    alignas(struct inotify_event) std::array<char, 4096> buffer{};
    bool folderGone = false;
    while (true) {
        // The descriptor is non-blocking, so the loop drains every queued event and ends when read
        // finds none left.
        const ssize_t got = ::read(m_inotify, buffer.data(), buffer.size());
        if (got <= 0) {
            break;
        }
        for (ssize_t offset = 0; offset < got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(&buffer[offset]);
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                folderGone = true;
            }
            offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
    if (folderGone) {
        // synchronize() makes the folder again and resumes watching.
        stopWatching();
    }
    // The scan runs even after the folder has gone, so keys whose files vanished become pending
    // deletions.
    scan();
    if (!m_pending.empty() && !m_settleTimer->isActive()) {
        m_settleTimer->start();
    }
}

void UbiquitousStore::scan() {
    if (m_folder.isEmpty()) {
        return;
    }
    std::map<QString, FileStamp> current;
    forEachEntry(m_folder, [&](const QString& name) {
        const std::optional<QString> key = storeKeyForFileName(name);
        if (!key) {
            return;
        }
        if (const std::optional<FileStamp> stamp = storeFileStamp(pathOf(name))) {
            current.emplace(*key, *stamp);
        }
    });
    std::set<QString> keys;
    for (const auto& [key, stamp] : current) {
        keys.insert(key);
    }
    for (const auto& [key, stamp] : m_settled) {
        keys.insert(key);
    }
    for (const auto& [key, pending] : m_pending) {
        keys.insert(key);
    }
    for (const QString& key : keys) {
        const auto found = current.find(key);
        const std::optional<FileStamp> now =
            found == current.end() ? std::nullopt : std::optional<FileStamp>(found->second);
        const auto settled = m_settled.find(key);
        const std::optional<FileStamp> before =
            settled == m_settled.end() ? std::nullopt : std::optional<FileStamp>(settled->second);
        // Back to the accepted version, or absent before and now: nothing to report, and any
        // pending entry is dropped.
        if (now == before) {
            m_pending.erase(key);
            continue;
        }
        const auto pending = m_pending.find(key);
        if (pending == m_pending.end()) {
            Pending fresh{now, {}};
            fresh.since.start();
            m_pending.emplace(key, fresh);
        } else if (pending->second.stamp != now) {
            pending->second.stamp = now;
            pending->second.since.start();
        }
    }
}

void UbiquitousStore::settle() {
    scan();
    QStringList changed;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        Pending& pending = it->second;
        // Example: with a 1 s interval, a key last seen changing 0.7 s ago is skipped now and
        // examined on a later tick.
        if (pending.since.elapsed() < m_settleInterval.count()) {
            ++it;
            continue;
        }
        const QString& key = it->first;
        if (!pending.stamp) {
            m_settled.erase(key);
            m_cache.erase(key);
            changed.append(key);
            it = m_pending.erase(it);
            continue;
        }
        // Stable for a whole interval; the read itself checks once more that nothing moved.
        StoreFileContents contents = readStoreFile(pathOf(*storeFileNameForKey(key)), maxValueSize);
        const bool sameVersion = contents.stamp == *pending.stamp;
        if (contents.status == StoreFileStatus::ok && sameVersion) {
            m_settled[key] = contents.stamp;
            m_cache[key] = Cached{contents.stamp, std::move(contents.bytes)};
        } else if ((contents.status == StoreFileStatus::tooLarge ||
                    contents.status == StoreFileStatus::failed) &&
                   sameVersion) {
            // Not a payload: the key reads as absent until the file changes again.
            m_settled[key] = contents.stamp;
            m_cache.erase(key);
        } else {
            // Another version, or a read that was not clean, keeps the key pending under its
            // current stamp and restarts its wait.
            pending.stamp = storeFileStamp(pathOf(*storeFileNameForKey(key)));
            pending.since.start();
            ++it;
            continue;
        }
        changed.append(key);
        it = m_pending.erase(it);
    }
    // The timer is restarted only while watching; without a notifier, leftover pending keys wait
    // for the next synchronize or setChangeHandler.
    if (!m_pending.empty() && m_notifier) {
        m_settleTimer->start();
    }
    if (!changed.isEmpty() && m_handler) {
        // A copy: the handler may replace itself.
        const ChangeHandler handler = m_handler;
        // Called after every map is updated, so a handler that reads a changed key gets the value
        // just accepted.
        handler(ChangeReason::serverChange, changed);
    }
}

} // namespace kesh
