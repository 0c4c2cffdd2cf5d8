#pragma once

#include <cstddef>

namespace kesh {

// Bounds on the work an untrusted archive may cause. Anything beyond them is an ArchiveError, so a
// hostile archive costs at most a bounded amount of memory, time and stack. The defaults fit the
// largest archive this system expects (the synced payload is at most 512000 bytes) many times over.
struct ArchiveLimits {
    // Size of the archive bytes.
    std::size_t maxInputBytes = 16 * 1024 * 1024;
    // Objects in the binary property list's offset table.
    std::size_t maxPlistObjects = 256 * 1024;
    // Property-list nodes libplist builds. libplist 2.2 copies an object once per reference, so a
    // small file whose objects share children can expand exponentially; this caps the expansion.
    std::size_t maxPlistNodes = 1024 * 1024;
    // String and data bytes libplist copies while parsing, counted with that same expansion.
    std::size_t maxPlistPayloadBytes = 64 * 1024 * 1024;
    // Nesting depth, both of property-list containers and of archived objects (an object
    // referring to an object ... referring to a string counts every level). The archiver refuses
    // to write deeper archives than the unarchiver reads.
    std::size_t maxDepth = 64;
    // Nodes of a decoded value walked as a tree. Decoded values share what the archive shares
    // (an object referenced twice is decoded once), so without this bound a caller that walks a
    // value naively could meet exponentially many nodes in a small archive.
    std::size_t maxDecodedNodes = 1024 * 1024;
    // String and data bytes handed out while decoding (each hand-out counts, since callers copy).
    std::size_t maxDecodedBytes = 64 * 1024 * 1024;
};

} // namespace kesh
