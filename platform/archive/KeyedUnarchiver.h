#pragma once

#include "platform/archive/ArchiveClassNames.h"
#include "platform/archive/ArchiveLimits.h"
#include "platform/archive/ArchiveValue.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kesh {

class DecoderRegistry;

// Reads a keyed archive (NSKeyedUnarchiver with secure coding): a binary property list with
// $archiver "NSKeyedArchiver", $version 100000, $top (key -> UID) and $objects, whose objects may
// stand in any order. Every failure throws ArchiveError (name unarchiveOperationName).
//
// Secure decoding: every object decoded must be of an allowed class: one of allowedClassNames
// (a mutable Foundation class counts as its immutable class, so "NSArray" allows
// NSMutableArray) or, for the object a decodeObjectOfClass(es) call returns and the contents of
// that object's arrays, sets and dictionaries, one of the classes the call names. Plain strings,
// data and numbers in $objects are NSString, NSData and NSNumber and need allowing too. Built-in
// classes: NSString, NSData, NSNumber, NSArray, NSSet, NSDictionary (string keys), NSUUID, NSDate
// and their mutable forms. Any other class needs a factory in the registry.
//
// The keyed functions read the object being decoded: inside a factory, the custom object's
// fields; outside, the archive's $top entries (decodeObject("root") is the root object).
// An object that the archive references several times is decoded once and shared. A reference
// cycle, a UID outside $objects, an object without $class, a value of the wrong kind and anything
// beyond the limits are failures.
class KeyedUnarchiver {
public:
    // Checks and parses the archive; throws ArchiveError unless it is a keyed archive within the
    // limits. The registry must outlive the unarchiver.
    KeyedUnarchiver(std::span<const std::uint8_t> bytes, ClassNameSet allowedClassNames,
                    const DecoderRegistry& registry, ArchiveLimits limits = {});
    ~KeyedUnarchiver();
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    bool containsValueForKey(std::string_view key) const;

    // The object referenced by key: null when the key is missing or holds nil (UID 0). Fails
    // when the entry is not an object reference (an inline integer, say).
    ArchiveValue decodeObject(std::string_view key);
    // As decodeObject, and the object must be of className (or a subclass: NSMutableString for
    // NSString; for a custom object, a class of its archiveClassHierarchy()). Null passes.
    ArchiveValue decodeObjectOfClass(std::string_view className, std::string_view key);
    ArchiveValue decodeObjectOfClasses(const ClassNameSet& classNames, std::string_view key);

    // Inline values. A missing key gives 0 / false / 0.0. decodeInteger takes integers within the
    // signed 64-bit range and Booleans (0 or 1); decodeBool takes Booleans and integers
    // (nonzero is true); decodeDouble takes reals and integers. Anything else fails.
    std::int64_t decodeInteger(std::string_view key);
    bool decodeBool(std::string_view key);
    double decodeDouble(std::string_view key);

    // Makes the current decode fail: throws ArchiveError with the reason. For factories.
    [[noreturn]] void failWithReason(std::string reason);

    // The $classname of the object being decoded; empty outside factories.
    const std::string& currentClassName() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kesh
