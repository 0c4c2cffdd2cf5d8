/*
 * Wraps the keyed archiver and unarchiver in one-call functions that encode or decode a single
 * value stored under the root key of $top.
 */
#include "platform/archive/KeyedArchive.h"

#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

namespace kesh {

Bytes archivedDataWithRootObject(const ArchiveValue& root) {
    KeyedArchiver archiver;
    archiver.encodeObject(root, archiveRootObjectKey);
    // Any failure in encodeObject propagates out before finishEncoding runs, so no bytes are
    // returned for a partly written archive.
    return archiver.finishEncoding();
}

ArchiveValue unarchive(std::span<const std::uint8_t> bytes, const ClassNameSet& allowedClassNames,
                       const DecoderRegistry& registry, const ArchiveLimits& limits) {
    KeyedUnarchiver unarchiver(bytes, allowedClassNames, registry, limits);
    return unarchiver.decodeObject(archiveRootObjectKey);
}

} // namespace kesh
