/*
 * Handles store entry files with POSIX calls. A stamp of device, inode, size and both times stands
 * for one version of a file; reads compare it before and after to refuse torn contents, and writes
 * go to a synced temporary file that is renamed over the target before the folder is synced.
 * Descriptor closes each opened descriptor on every return path.
 */
#include "platform/ubiquitous-store/StoreFile.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kesh {

namespace {

FileStamp stampOf(const struct stat& info) {
    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::int64_t>(info.st_size);
    // Both times are folded into 64-bit nanosecond counts, so stamp equality also notices changes
    // within one second.
    stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                       static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    stamp.changedNs = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 +
                      static_cast<std::int64_t>(info.st_ctim.tv_nsec);
    return stamp;
}

// Closes a descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    // Lets a caller learn whether close itself failed, which matters after writing; the destructor
    // then does nothing.
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // write may accept only part of the buffer; the loop advances by what it took and retries
        // calls interrupted by a signal.
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Syncing the directory itself is what makes a rename or unlink inside it survive a crash.
bool syncFolder(const QString& folder) {
    const Descriptor dir(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.get() >= 0 && ::fsync(dir.get()) == 0;
}

} // namespace

std::optional<FileStamp> storeFileStamp(const QString& path) {
    struct stat info {};
    // lstat, so a symbolic link under a key's name has no stamp and counts as absent.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return stampOf(info);
}

StoreFileContents readStoreFile(const QString& path, std::int64_t maxSize) {
    StoreFileContents result;
    // O_NONBLOCK: a FIFO planted under a key's name must not hang the reader.
    const Descriptor file(::open(QFile::encodeName(path).constData(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // ELOOP is what O_NOFOLLOW reports for a symbolic link, so a link reads as absent rather than
    // failed.
    if (file.get() < 0) {
        result.status =
            (errno == ENOENT || errno == ELOOP) ? StoreFileStatus::absent : StoreFileStatus::failed;
        return result;
    }
    struct stat before {};
    if (::fstat(file.get(), &before) != 0) {
        result.status = StoreFileStatus::failed;
        return result;
    }
    if (!S_ISREG(before.st_mode)) {
        result.status = StoreFileStatus::absent;
        return result;
    }
    result.stamp = stampOf(before);
    if (result.stamp.size > maxSize) {
        result.status = StoreFileStatus::tooLarge;
        return result;
    }
    // One byte more than announced tells a file that grows while we read.
    result.bytes.resize(static_cast<std::size_t>(result.stamp.size) + 1);
    std::size_t filled = 0;
    // Example: a 10-byte file gets an 11-byte buffer; reading 11 bytes means it grew, and the size
    // check after the loop reports changing.
    while (filled < result.bytes.size()) {
        const ssize_t got =
            ::read(file.get(), result.bytes.data() + filled, result.bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.status = StoreFileStatus::failed;
            result.bytes.clear();
            return result;
        }
        // End of file; a file that shrank stops short here and then fails the size check below.
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    struct stat after {};
    // Any difference in device, inode, size or either time, or a byte count other than the
    // announced size, means another writer touched the file during the read.
    if (::fstat(file.get(), &after) != 0 || stampOf(after) != result.stamp ||
        filled != static_cast<std::size_t>(result.stamp.size)) {
        result.status = StoreFileStatus::changing;
        result.bytes.clear();
        return result;
    }
    result.bytes.resize(filled);
    result.status = StoreFileStatus::ok;
    return result;
}

std::optional<FileStamp> writeStoreFileAtomically(const QString& folder, const QString& name,
                                                  const Bytes& bytes) {
    // The temporary file lives in the target's folder so that the rename never crosses file
    // systems; mkostemp creates it 0600.
    QByteArray temporary =
        QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(storeTemporaryPrefix)) +
        "XXXXXX";
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        return std::nullopt;
    }
    const QByteArray target = QFile::encodeName(folder + QLatin1Char('/') + name);
    struct stat info {};
    const bool written = writeAll(file.get(), bytes.data(), bytes.size()) &&
                         ::fsync(file.get()) == 0 &&
                         ::rename(temporary.constData(), target.constData()) == 0;
    // The rename has not happened on this path, so removing the temporary file leaves the old
    // version as it was.
    if (!written) {
        ::unlink(temporary.constData());
        return std::nullopt;
    }
    // The stamp is taken after the rename, which may touch the change time.
    const bool stamped = ::fstat(file.get(), &info) == 0;
    // A failure here still returns no stamp, even though the new contents have already replaced
    // the old ones.
    if (!file.close() || !stamped || !syncFolder(folder)) {
        return std::nullopt;
    }
    return stampOf(info);
}

bool removeStoreFile(const QString& folder, const QString& name) {
    const QByteArray target = QFile::encodeName(folder + QLatin1Char('/') + name);
    // A missing file counts as removed, and the folder is synced either way.
    if (::unlink(target.constData()) != 0 && errno != ENOENT) {
        return false;
    }
    return syncFolder(folder);
}

} // namespace kesh
