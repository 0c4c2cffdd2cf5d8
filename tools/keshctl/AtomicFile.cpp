/*
 * Writes output that appears only when complete: open makes a unique temporary file next to the
 * destination, and commit flushes, syncs, closes and renames it into place. discard removes
 * whatever is left, and the destructor also runs it. The state is the stream and the temporary
 * path; a non-empty path means a file on disk that still has to be removed.
 */
#include "AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace kesh::keshctl {

AtomicFile::AtomicFile(std::string path)
    : m_path(std::move(path)) {}

AtomicFile::~AtomicFile() {
    discard();
}

bool AtomicFile::open() {
    std::string pattern = m_path + ".XXXXXX";
    // mkostemp replaces the six X's in place, so pattern then holds the temporary file's real
    // name.
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    m_temporaryPath = pattern;
    m_stream = fdopen(fd, "wb");
    if (m_stream == nullptr) {
        // errno is saved because close and unlink may overwrite it before the caller reads it.
        const int saved = errno;
        close(fd);
        unlink(m_temporaryPath.c_str());
        m_temporaryPath.clear();
        errno = saved;
        return false;
    }
    return true;
}

bool AtomicFile::commit() {
    if (m_stream == nullptr) {
        errno = EBADF;
        return false;
    }
    bool ok = std::fflush(m_stream) == 0 && fsync(fileno(m_stream)) == 0;
    int error = ok ? 0 : errno;
    // fclose runs even after a failed flush or sync, so the stream is not leaked; its error is
    // reported only if nothing failed before it.
    if (std::fclose(m_stream) != 0 && ok) {
        ok = false;
        error = errno;
    }
    m_stream = nullptr;
    if (ok && rename(m_temporaryPath.c_str(), m_path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (ok) {
        m_temporaryPath.clear();
        return true;
    }
    // The stream is already null here, so discard only unlinks the temporary file; errno is set
    // again afterwards because unlink may change it.
    discard();
    errno = error;
    return false;
}

void AtomicFile::discard() {
    if (m_stream != nullptr) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    if (!m_temporaryPath.empty()) {
        unlink(m_temporaryPath.c_str());
        m_temporaryPath.clear();
    }
}

} // namespace kesh::keshctl
