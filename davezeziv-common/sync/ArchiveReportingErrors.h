#pragma once

#include "davezeziv-common/sync/DomainError.h"
#include "platform/archive/ArchiveClassNames.h"
#include "platform/archive/ArchiveValue.h"
#include "platform/memory/Bytes.h"

#include <cstdint>
#include <optional>
#include <span>

namespace kesh {

class DecoderRegistry;

// Keyed archiving and unarchiving that report a failure as an error value instead of an
// exception: the error's domain is the failure's name (NSInvalidArchiveOperationException or
// NSInvalidUnarchiveOperationException), its code -1, its description that name and its failure
// reason the archiver's reason.

// A keyed archive of root under the root-object key; absent when the archiver fails. Archives
// written here always satisfy secure decoding, whatever requiresSecureCoding says.
std::optional<Bytes> ar_archivedDataWithRootObject(const ArchiveValue& root,
                                                   bool requiresSecureCoding,
                                                   DomainError* error = nullptr);

// The root object of a keyed archive (the null value for a nil root); absent when decoding fails.
// Allowed classes: NSArray, NSDictionary, NSSet, NSOrderedSet, NSString, NSNumber, NSValue,
// NSDate, NSData, NSNull, NSURL, NSUUID, NSError, NSTimeZone and the whitelist; custom classes
// decode through the registry's factories. Decoding is always secure, because archives come from
// outside: requiresSecureCoding false does not let other classes through.
std::optional<ArchiveValue> ar_unarchiveData(std::span<const std::uint8_t> bytes,
                                             bool requiresSecureCoding,
                                             const ClassNameSet& whitelist,
                                             const DecoderRegistry& registry,
                                             DomainError* error = nullptr);

} // namespace kesh
