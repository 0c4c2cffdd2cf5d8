/*
 * Wraps the libplist C calls the archive reader needs: parsing a binary property list into a tree
 * that an Owner frees, naming node types for error messages, and reading string, data, integer,
 * dictionary and array nodes into C++ views and containers. Iterators that libplist allocates are
 * released with std::free once a walk ends. Integers above 2^63-1 take an extra round trip through
 * libplist's binary writer to choose between a signed and an unsigned reading.
 */
#include "platform/archive/LibplistNodes.h"

#include <cstdlib>
#include <limits>

namespace kesh::libplist {

Owner parseBinary(std::span<const std::uint8_t> bytes) {
    plist_t root = nullptr;
    // libplist takes a 32-bit length, so larger inputs are never passed; root then stays null and
    // the caller gets the same empty Owner as for a refusal.
    if (bytes.size() <= std::numeric_limits<std::uint32_t>::max()) {
        plist_from_bin(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::uint32_t>(bytes.size()), &root);
    }
    return Owner(root);
}

const char* typeName(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN:
        return "a Boolean";
    case PLIST_UINT:
        return "an integer";
    case PLIST_REAL:
        return "a real";
    case PLIST_STRING:
        return "a string";
    case PLIST_ARRAY:
        return "an array";
    case PLIST_DICT:
        return "a dictionary";
    case PLIST_DATE:
        return "a date";
    case PLIST_DATA:
        return "data";
    case PLIST_KEY:
        return "a key";
    case PLIST_UID:
        return "a UID";
    case PLIST_NONE:
        break;
    }
    // PLIST_NONE, and any type value not listed above, falls through to "nothing".
    return "nothing";
}

std::string_view stringBytes(plist_t node) {
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    // A null pointer, as for a node that is not a string, gives an empty view rather than a view
    // of null.
    return text ? std::string_view(text, length) : std::string_view();
}

std::span<const std::uint8_t> dataBytes(plist_t node) {
    std::uint64_t length = 0;
    const char* data = plist_get_data_ptr(node, &length);
    if (!data) {
        return {};
    }
    return {reinterpret_cast<const std::uint8_t*>(data), length};
}

namespace {

bool writtenAs16Bytes(plist_t node) {
    char* bin = nullptr;
    std::uint32_t length = 0;
    // Serialises the node on its own as a whole binary plist, only to read the first byte of its
    // object; this is a full write, so integerValue calls it just for values above 2^63-1.
    plist_to_bin(node, &bin, &length);
    // The lone object follows the 8-byte header.
    const bool wide = bin && length > 8 && static_cast<std::uint8_t>(bin[8]) == 0x14;
    if (bin) {
        plist_to_bin_free(bin);
    }
    return wide;
}

} // namespace

ArchiveNumber integerValue(plist_t node) {
    std::uint64_t value = 0;
    plist_get_uint_val(node, &value);
    // Values up to 2^63-1 read the same as signed or unsigned, so no width check is made: 5 gives
    // fromInt64(5).
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return ArchiveNumber::fromInt64(static_cast<std::int64_t>(value));
    }
    // Above 2^63-1 the reading depends on the written form: with the byte 0x14, 2^64-1 gives
    // fromUInt64(18446744073709551615); otherwise the cast wraps it to fromInt64(-1).
    if (writtenAs16Bytes(node)) {
        return ArchiveNumber::fromUInt64(value);
    }
    return ArchiveNumber::fromInt64(static_cast<std::int64_t>(value));
}

bool dictionaryEntries(plist_t node, Entries& entries) {
    entries.clear();
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    // No iterator counts as an empty dictionary, not as a duplicate.
    if (!iter) {
        return true;
    }
    bool unique = true;
    while (true) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iter, &key, &value);
        // A null value marks the end of the walk; the key may still have been allocated, so it is
        // freed.
        if (!value) {
            std::free(key);
            break;
        }
        // Entries with a null key are skipped. A failed emplace stops the walk, and entries then
        // holds only what was read before the repeated key.
        if (key && !entries.emplace(key, value).second) {
            unique = false;
        }
        std::free(key);
        if (!unique) {
            break;
        }
    }
    std::free(iter);
    return unique;
}

std::vector<plist_t> arrayElements(plist_t node) {
    std::vector<plist_t> elements;
    plist_array_iter iter = nullptr;
    plist_array_new_iter(node, &iter);
    if (!iter) {
        return elements;
    }
    while (true) {
        plist_t item = nullptr;
        plist_array_next_item(node, iter, &item);
        if (!item) {
            break;
        }
        elements.push_back(item);
    }
    std::free(iter);
    return elements;
}

} // namespace kesh::libplist
