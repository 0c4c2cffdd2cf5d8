#pragma once

#include "platform/archive/ArchiveNumber.h"

#include <cstdint>
#include <map>
#include <memory>
#include <plist/plist.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kesh::libplist {

struct Deleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Owner = std::unique_ptr<void, Deleter>;

// Parses bytes that BinaryPropertyListGuard has accepted; null when libplist refuses them.
Owner parseBinary(std::span<const std::uint8_t> bytes);

// The node's type for messages, with its article ("a string", "an integer", ...).
const char* typeName(plist_t node);

// The bytes of a string node (libplist keeps them as UTF-8) or of a data node.
std::string_view stringBytes(plist_t node);
std::span<const std::uint8_t> dataBytes(plist_t node);

// An integer node as the file wrote it: 1-, 2- and 4-byte integers are unsigned, 8-byte ones
// signed, 16-byte ones unsigned. libplist 2.2 gives all of them as one uint64 (so -1 written in
// 8 bytes and 2^64-1 written in 16 bytes look alike); for values above 2^63-1 the width is told
// apart by writing the node back with libplist, whose writer keeps a 16-byte integer's width.
ArchiveNumber integerValue(plist_t node);

// Dictionary entries by key; false when a key occurs twice.
using Entries = std::map<std::string, plist_t, std::less<>>;
bool dictionaryEntries(plist_t node, Entries& entries);
// Array elements in order, iterated once (element lookup by index is linear in libplist 2.2).
std::vector<plist_t> arrayElements(plist_t node);

} // namespace kesh::libplist
