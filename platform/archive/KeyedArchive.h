#pragma once

#include "platform/archive/ArchiveClassNames.h"
#include "platform/archive/ArchiveLimits.h"
#include "platform/archive/ArchiveValue.h"
#include "platform/memory/Bytes.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace kesh {

class DecoderRegistry;

// The key of the root object in $top (NSKeyedArchiveRootObjectKey).
inline constexpr std::string_view archiveRootObjectKey = "root";

// A keyed archive whose root object is root. Throws ArchiveError (archiveOperationName).
Bytes archivedDataWithRootObject(const ArchiveValue& root);

// The root object of a keyed archive, decoded securely: every object must be of a class in
// allowedClassNames; custom classes are decoded by the registry's factories. Null when the
// archive has no root entry or its root is nil. Throws ArchiveError (unarchiveOperationName) with
// the reason when the bytes are not a valid archive, exceed the limits or hold a class that is
// not allowed.
ArchiveValue unarchive(std::span<const std::uint8_t> bytes, const ClassNameSet& allowedClassNames,
                       const DecoderRegistry& registry, const ArchiveLimits& limits = {});

} // namespace kesh
