#pragma once

#include "platform/archive/ArchiveLimits.h"
#include "platform/archive/ArchiveValue.h"
#include "platform/memory/Bytes.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace kesh {

// Writes a keyed archive (NSKeyedArchiver with secure coding) as a binary property list:
// $archiver "NSKeyedArchiver", $version 100000, $top, and $objects with "$null" at index 0.
// Strings, data and numbers given to encodeObject become plain objects in $objects; arrays
// (NSArray "NS.objects"), sets (NSSet), dictionaries (NSDictionary "NS.keys"/"NS.objects"),
// UUIDs (NSUUID "NS.uuidbytes"), dates (NSDate "NS.time") and custom objects become dictionaries
// with a $class reference to a class dictionary ($classname, $classes). Null is UID 0. A value
// whose storage is shared (the same string, array or object given twice) is written once.
//
// The keyed functions write into the object being encoded: inside a custom object's
// encodeWithCoder, its fields; outside, the archive's $top (archivedDataWithRootObject encodes
// the root under "root"). Keys must not begin with "$" (reserved by the format); a key written
// twice keeps the last value. Failures (a reserved key, a reference cycle, nesting deeper than
// the limit the unarchiver reads, text that is not UTF-8, use after finishEncoding) throw
// ArchiveError (name archiveOperationName).
class KeyedArchiver {
public:
    explicit KeyedArchiver(std::size_t maxDepth = ArchiveLimits{}.maxDepth);
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    // An object reference (UID), or UID 0 for null.
    void encodeObject(const ArchiveValue& value, std::string_view key);
    // Inline values in the current object's dictionary.
    void encodeInteger(std::int64_t value, std::string_view key);
    void encodeBool(bool value, std::string_view key);
    void encodeDouble(double value, std::string_view key);

    // The archive bytes. The archiver cannot be used afterwards.
    Bytes finishEncoding();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kesh
