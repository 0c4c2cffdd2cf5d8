#pragma once

#include "platform/memory/Bytes.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace kesh {

// What identifies one version of a file without reading it. A writer that rewrites a file in
// place changes the times; one that replaces it changes the inode.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

enum class StoreFileStatus {
    ok,
    absent,   // missing, or not a regular file
    tooLarge, // larger than the limit: not a payload
    changing, // changed while it was read
    failed,   // could not be read
};

struct StoreFileContents {
    StoreFileStatus status = StoreFileStatus::absent;
    FileStamp stamp;
    Bytes bytes;
};

// The stamp of the regular file at path (symbolic links are not followed), or none.
std::optional<FileStamp> storeFileStamp(const QString& path);

// Reads the file at path, reading at most maxSize bytes; the result is ok only when the file
// kept one stamp from before the first byte to after the last.
StoreFileContents readStoreFile(const QString& path, std::int64_t maxSize);

// Replaces the file name in folder by bytes so that readers, crashes and power loss see the old
// or the new contents, never a mixture. Returns the stamp of the new file.
std::optional<FileStamp> writeStoreFileAtomically(const QString& folder, const QString& name,
                                                  const Bytes& bytes);

// Removes the file name in folder durably; an absent file is removed already.
bool removeStoreFile(const QString& folder, const QString& name);

// Name prefix of the temporary files that writeStoreFileAtomically leaves behind when it is
// killed; no key maps to such a name.
inline constexpr char storeTemporaryPrefix[] = ".kesh-tmp.";

} // namespace kesh
