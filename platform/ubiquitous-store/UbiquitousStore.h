#pragma once

#include "platform/memory/Bytes.h"
#include "platform/ubiquitous-store/StoreFile.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace kesh {

// A key-value store of byte strings kept as one file per key in a folder that a file-sync tool
// may share with other machines. Changes that another process or the sync tool makes to a key's
// file are announced, once the file has stopped changing; this process's own writes are not.
// Lives on the thread that runs the Qt event loop it watches from.
class UbiquitousStore {
public:
    enum class ChangeReason {
        serverChange, // another process or machine changed the keys
    };
    using ChangeHandler = std::function<void(ChangeReason reason, const QStringList& keys)>;

    // A file larger than this is not a payload and reads as absent.
    static constexpr std::int64_t maxValueSize = 16 * 1024 * 1024;
    static constexpr std::chrono::milliseconds defaultSettleInterval{500};

    // The folder to use: explicitFolder when given (the command line), else KESH_STORE_DIR,
    // else kesh-davezeziv/ubiquitous-store in the XDG data folder.
    static QString resolveFolder(const QString& explicitFolder = {});

    // Creates the folder when it is missing; a folder that cannot be made leaves a store that
    // is not signed in.
    explicit UbiquitousStore(QString folder,
                             std::chrono::milliseconds settleInterval = defaultSettleInterval);
    ~UbiquitousStore();
    UbiquitousStore(const UbiquitousStore&) = delete;
    UbiquitousStore& operator=(const UbiquitousStore&) = delete;

    const QString& folder() const { return m_folder; }

    // The folder exists and this user can list, read and write it.
    bool isSignedIn() const;

    // The value of key as it was once its file last stopped changing; none when absent,
    // unreadable or too large. When no earlier value of the key is known, it waits up to a few
    // settle intervals for a file that is being written.
    std::optional<Bytes> data(const QString& key);
    bool setData(const Bytes& value, const QString& key);
    bool removeObject(const QString& key);

    // Recreates a missing folder, resumes watching it and looks for changes made elsewhere,
    // which are announced like any other. Returns whether the store is usable.
    bool synchronize();

    // Starts watching the folder (on this thread's event loop) and sends announcements to
    // handler; an empty handler stops them.
    void setChangeHandler(ChangeHandler handler);

private:
    struct Pending {
        std::optional<FileStamp> stamp; // none: the file is gone
        QElapsedTimer since;
    };
    struct Cached {
        FileStamp stamp;
        Bytes bytes;
    };

    QString pathOf(const QString& fileName) const;
    bool isQuiet(const FileStamp& stamp) const;
    // Waits, a bounded time, until the file at path keeps one stamp for a settle interval.
    bool waitUntilStable(const QString& path, FileStamp& stamp) const;
    void removeStaleTemporaryFiles();
    void startWatching();
    void stopWatching();
    void onFolderEvent();
    void scan();
    void settle();

    QString m_folder;
    std::chrono::milliseconds m_settleInterval;
    ChangeHandler m_handler;
    std::map<QString, FileStamp> m_settled;
    std::map<QString, Pending> m_pending;
    std::map<QString, Cached> m_cache;
    int m_inotify = -1;
    int m_watch = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_settleTimer;
};

} // namespace kesh
