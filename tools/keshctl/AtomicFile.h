#pragma once

#include <cstdio>
#include <string>

namespace kesh::keshctl {

// Output that appears under its name only when committed: written to a temporary file beside
// the destination (mode 0600), flushed to disk, then renamed over it. Dropped uncommitted, the
// temporary file is removed and the destination is untouched.
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // False with errno set when the temporary file cannot be made.
    bool open();
    std::FILE* stream() const { return m_stream; }
    // Flushes, syncs and renames; false with errno set on failure (the temporary file is gone).
    bool commit();

private:
    void discard();

    std::string m_path;
    std::string m_temporaryPath;
    std::FILE* m_stream = nullptr;
};

} // namespace kesh::keshctl
