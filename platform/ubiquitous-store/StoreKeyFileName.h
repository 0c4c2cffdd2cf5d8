#pragma once

#include <QString>
#include <optional>

namespace kesh {

// Store keys are file names in a shared folder. Bytes outside [A-Za-z0-9._-] and a leading dot
// are percent-encoded, so no key reaches ".", "..", a hidden file (our temporary files, a sync
// tool's bookkeeping) or another folder. Each key has exactly one name and each name at most
// one key.

// The file name of key, or none when the key is empty or its name would be too long.
std::optional<QString> storeFileNameForKey(const QString& key);

// The key stored in the file called fileName, or none when the file is not a store entry.
std::optional<QString> storeKeyForFileName(const QString& fileName);

} // namespace kesh
