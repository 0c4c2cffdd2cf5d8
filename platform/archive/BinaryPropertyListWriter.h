#pragma once

#include "platform/archive/PropertyListValue.h"
#include "platform/memory/Bytes.h"

namespace kesh {

// Writes Apple's binary property-list format (header "bplist00", objects, offset table, 32-byte
// trailer) the way Apple's writer does where readers care: integers in the fewest of 1, 2, 4 or 8
// bytes, negative ones in 8 bytes, unsigned ones above 2^63-1 as 16-byte integers (marker 0x14,
// value in the low 8 bytes); strings as ASCII, or UTF-16 big-endian when they hold other
// characters or a NUL (which libplist 2.2 would cut an ASCII string at); reals in 8 bytes. Equal
// strings, numbers and UIDs are written once. libplist 2.2's own writer is not used because it
// writes unsigned values above 2^63-1 as 8-byte integers, which Apple's and Python's readers take
// for negative numbers.
class BinaryPropertyListWriter {
public:
    // Throws ArchiveError (archiving) for a string that is not valid UTF-8 or nesting deeper
    // than 64 containers.
    static Bytes write(const PropertyListValue& root);
};

} // namespace kesh
