#pragma once

#include "platform/archive/ArchiveLimits.h"

#include <cstdint>
#include <span>

namespace kesh {

// Checks the structure of untrusted binary property-list bytes before libplist 2.2 parses them,
// for what libplist does not bound itself. libplist rejects truncated files, references past the
// object table and reference cycles, but it recurses once per nesting level without a limit (a
// few megabytes of nested arrays overflow the stack) and copies an object once per reference (a
// few hundred bytes of shared references expand exponentially). It also keeps only the low 8
// bytes of a 16-byte integer. So every object reachable from the top object is visited here,
// iteratively, and the bytes pass only when:
// - the header is "bplist00", the trailer's sizes and the offset table fit the file, and the
//   object count is within the limit;
// - every reachable object lies between the header and the offset table, has a known marker
//   (Boolean, integer of 1-16 bytes, real of 4 or 8 bytes, date, data, ASCII or UTF-16 string,
//   UID, array, dictionary with string keys) and its references name existing objects;
// - 16-byte integers have zero high halves (so they are unsigned 64-bit values);
// - there is no reference cycle, nesting stays within maxDepth, and the tree that libplist
//   builds (every reference expanded) stays within maxPlistNodes and maxPlistPayloadBytes.
class BinaryPropertyListGuard {
public:
    // Throws ArchiveError (unarchiving) with the reason when a check fails.
    static void check(std::span<const std::uint8_t> bytes, const ArchiveLimits& limits);
};

} // namespace kesh
