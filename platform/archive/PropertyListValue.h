#pragma once

#include "platform/memory/Bytes.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kesh {

struct PropertyListEntry;

// A property-list value as the binary writer takes it: only the types keyed archives use.
struct PropertyListValue {
    // A keyed archive's object reference (CF$UID).
    struct Uid {
        std::uint64_t value = 0;
    };
    // An unsigned 64-bit integer; above 2^63-1 it is written as a 16-byte integer.
    struct Unsigned {
        std::uint64_t value = 0;
    };
    using Array = std::vector<PropertyListValue>;
    // Entries in writing order.
    using Dictionary = std::vector<PropertyListEntry>;

    std::variant<bool, std::int64_t, Unsigned, double, std::string, Bytes, Uid, Array, Dictionary>
        storage;
};

struct PropertyListEntry {
    std::string key;
    PropertyListValue value;
};

} // namespace kesh
