/*
 * Converts between PropertyListObject values and the bytes the keychain keeps. Encoding keeps a
 * string as its UTF-8 bytes unless they would read back as a binary property list. Every other
 * object, and such a string, passes through propertyListRepresentation, toWriterValue and
 * BinaryPropertyListWriter, and the writer's tree is wiped afterwards. Decoding runs bytes with
 * the "bplist" prefix through BinaryPropertyListGuard and libplist, then converts the tree with
 * fromNode. It falls back to UTF-8 text when the prefix is missing, the parse or conversion fails,
 * or the root is a keyed archive. readError and writeError shape reader and writer failures into
 * one domain with a reason.
 */
#include "davezeziv-common/sync/KeychainValueCoding.h"

#include "davezeziv-common/sync/Keychain.h"
#include "platform/archive/ArchiveError.h"
#include "platform/archive/ArchiveLimits.h"
#include "platform/archive/BinaryPropertyListGuard.h"
#include "platform/archive/BinaryPropertyListWriter.h"
#include "platform/archive/LibplistNodes.h"
#include "platform/text/Utf8.h"

#include <bit>
#include <cstring>
#include <plist/plist.h>
#include <string.h>
#include <string>
#include <type_traits>
#include <variant>

namespace kesh {

namespace {

// Encode and decode test the same prefix, so a string that encode escapes is exactly one that
// decode would otherwise take for a property list.
constexpr std::string_view propertyListPrefix = "bplist";
constexpr std::string_view archiverKey = "$archiver";
// The writer's depth limit, taken from the default ArchiveLimits that parseBinary also hands to
// the guard.
constexpr std::size_t maxNesting = ArchiveLimits{}.maxDepth;

// Inputs shorter than the prefix, the empty one included, never match and go straight to text
// handling.
bool hasPropertyListPrefix(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= propertyListPrefix.size() &&
           std::memcmp(bytes.data(), propertyListPrefix.data(), propertyListPrefix.size()) == 0;
}

// The reason carries the specific failure, such as the guard's reason or fromNode's message, under
// one fixed description.
DomainError readError(std::string reason) {
    return {std::string(propertyListErrorDomain), propertyListReadCorruptErrorCode,
            "The data couldn't be read because it isn't in the correct format.", std::move(reason)};
}

DomainError writeError(std::string reason) {
    return {std::string(propertyListErrorDomain), propertyListWriteInvalidErrorCode,
            "The data couldn't be written because it isn't in the correct format.",
            std::move(reason)};
}

// libplist 2.2 hands out a date only as whole seconds in 32 bits plus microseconds, but keeps the
// file's 8-byte real; writing the lone node back gives that real exactly.
std::optional<double> dateSeconds(plist_t node) {
    // plist_to_bin allocates the buffer; it is freed below whether or not a real was found in it.
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bin, &length);
    std::optional<double> seconds;
    // The lone object follows the 8-byte header: marker 0x33, then the big-endian real.
    if (bin && length >= 17 && static_cast<std::uint8_t>(bin[8]) == 0x33) {
        std::uint64_t bits = 0;
        // Bytes 9 to 16 are folded in big-endian order: the byte at index 9 ends up in the top
        // eight bits, the byte at 16 in the bottom eight.
        for (int i = 9; i < 17; ++i) {
            bits = (bits << 8) | static_cast<std::uint8_t>(bin[i]);
        }
        // std::bit_cast needs both types to be 8 bytes wide, and it reinterprets the bit pattern
        // as a double without any numeric conversion.
        seconds = std::bit_cast<double>(bits);
    }
    if (bin) {
        plist_to_bin_free(bin);
    }
    return seconds;
}

// The guard has bounded the tree's depth and size, so this recursion is bounded too.
std::optional<PropertyListObject> fromNode(plist_t node, std::string& failure) {
    // Returns nullopt as soon as any node fails, at any depth, with failure naming only that first
    // problem; nothing partial is returned.
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return PropertyListObject::boolean(value != 0);
    }
    case PLIST_UINT:
        return PropertyListObject(libplist::integerValue(node));
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return PropertyListObject::real(value);
    }
    case PLIST_DATE:
        if (const auto seconds = dateSeconds(node)) {
            return PropertyListObject(ArchiveDate{*seconds});
        }
        failure = "a date could not be read";
        return std::nullopt;
    case PLIST_STRING: {
        const std::string_view text = libplist::stringBytes(node);
        // One invalid string fails the whole tree, and the caller may then fall back to reading
        // the bytes as text.
        if (!utf8::isValid(text)) {
            failure = "a string is not valid Unicode";
            return std::nullopt;
        }
        return PropertyListObject(text);
    }
    case PLIST_DATA: {
        const auto data = libplist::dataBytes(node);
        return PropertyListObject(Bytes(data.begin(), data.end()));
    }
    case PLIST_ARRAY: {
        PropertyListObject::Array elements;
        for (plist_t element : libplist::arrayElements(node)) {
            auto value = fromNode(element, failure);
            if (!value) {
                return std::nullopt;
            }
            elements.push_back(std::move(*value));
        }
        return PropertyListObject(std::move(elements));
    }
    case PLIST_DICT: {
        libplist::Entries entries;
        // A false result is reported as a repeated key and fails the whole tree rather than
        // keeping either value.
        if (!libplist::dictionaryEntries(node, entries)) {
            failure = "a dictionary holds a key twice";
            return std::nullopt;
        }
        PropertyListObject::Dictionary dictionary;
        for (const auto& [key, child] : entries) {
            if (!utf8::isValid(key)) {
                failure = "a dictionary key is not valid Unicode";
                return std::nullopt;
            }
            auto value = fromNode(child, failure);
            if (!value) {
                return std::nullopt;
            }
            dictionary.emplace(key, std::move(*value));
        }
        return PropertyListObject(std::move(dictionary));
    }
    // These node types have no PropertyListObject counterpart and fall through to the failure that
    // names the type.
    case PLIST_UID:
    case PLIST_KEY:
    case PLIST_NONE:
        break;
    }
    failure = std::string("the property list holds ") + libplist::typeName(node);
    return std::nullopt;
}

// A binary property list, checked for what libplist does not bound before it parses the bytes.
// libplist 2.2 knows only the binary and XML formats, and XML never begins with "bplist", so
// binary is the only format bytes with that prefix can be in.
libplist::Owner parseBinary(std::span<const std::uint8_t> bytes,
                            std::optional<DomainError>& error) {
    try {
        // Bytes the guard rejects never reach libplist; the guard's reason becomes the read
        // error's reason.
        BinaryPropertyListGuard::check(bytes, ArchiveLimits{});
    } catch (const ArchiveError& e) {
        error = readError(e.reason());
        return nullptr;
    }
    libplist::Owner root = libplist::parseBinary(bytes);
    // Input that passes the guard but that libplist still cannot parse gets a generic reason.
    if (!root) {
        error = readError("invalid binary property list");
    }
    return root;
}

// Tests only the top level, on the object about to be written; its twin below tests a parsed
// libplist root.
bool isKeyedArchive(const PropertyListObject& object) {
    const auto* dictionary = object.asDictionary();
    return dictionary && dictionary->contains(archiverKey);
}

bool isKeyedArchive(plist_t root) {
    return plist_get_node_type(root) == PLIST_DICT &&
           plist_dict_get_item(root, std::string(archiverKey).c_str()) != nullptr;
}

// Zeroes each string's whole buffer, up to capacity rather than size, at every depth of arrays and
// dictionary values.
void wipe(PropertyListValue& value) {
    std::visit(
        [](auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                explicit_bzero(v.data(), v.capacity());
            } else if constexpr (std::is_same_v<T, PropertyListValue::Array>) {
                for (auto& element : v) {
                    wipe(element);
                }
            } else if constexpr (std::is_same_v<T, PropertyListValue::Dictionary>) {
                for (auto& entry : v) {
                    wipe(entry.value);
                }
            }
        },
        value.storage);
}

// The writer's form of a representation (which holds no null objects).
std::optional<PropertyListValue> toWriterValue(const PropertyListObject& object, std::size_t depth,
                                               std::string& failure) {
    // The top object is depth 0, so with a limit of 2 the objects at depths 0, 1 and 2 pass and
    // one at depth 3 fails.
    if (depth > maxNesting) {
        failure = "the object nests deeper than " + std::to_string(maxNesting) + " levels";
        return std::nullopt;
    }
    switch (object.kind()) {
    case PropertyListObject::Kind::String:
        return PropertyListValue{*object.asString()};
    case PropertyListObject::Kind::Data:
        return PropertyListValue{*object.asData()};
    case PropertyListObject::Kind::Number: {
        const ArchiveNumber& number = *object.asNumber();
        switch (number.kind()) {
        case ArchiveNumber::Kind::Bool:
            return PropertyListValue{*number.boolValue()};
        case ArchiveNumber::Kind::Int64:
            return PropertyListValue{*number.int64Value()};
        case ArchiveNumber::Kind::UInt64:
            // Wrapped in Unsigned so the writer keeps it apart from a signed Int64 of the same
            // value.
            return PropertyListValue{PropertyListValue::Unsigned{*number.uint64Value()}};
        case ArchiveNumber::Kind::Double:
            return PropertyListValue{*number.doubleValue()};
        }
        break;
    }
    case PropertyListObject::Kind::Array: {
        PropertyListValue::Array elements;
        for (const auto& element : *object.asArray()) {
            auto value = toWriterValue(element, depth + 1, failure);
            if (!value) {
                return std::nullopt;
            }
            elements.push_back(std::move(*value));
        }
        return PropertyListValue{std::move(elements)};
    }
    case PropertyListObject::Kind::Dictionary: {
        PropertyListValue::Dictionary entries;
        for (const auto& [key, element] : *object.asDictionary()) {
            auto value = toWriterValue(element, depth + 1, failure);
            if (!value) {
                return std::nullopt;
            }
            // Entries are pushed in the dictionary's iteration order, which becomes the order the
            // writer receives them in.
            entries.push_back(PropertyListEntry{key, std::move(*value)});
        }
        return PropertyListValue{std::move(entries)};
    }
    case PropertyListObject::Kind::Date:
        failure = "the binary property-list writer cannot write dates";
        return std::nullopt;
    case PropertyListObject::Kind::Null:
        break;
    }
    failure = "the null object has no property-list representation";
    return std::nullopt;
}

std::optional<Bytes> writeBinary(const PropertyListObject& object, DomainError* error) {
    // Nulls are stripped first: a null top object fails here, while one inside a container is
    // dropped, so [1, null, "a"] is written as [1, "a"].
    const auto representation = propertyListRepresentation(object);
    std::string failure;
    std::optional<PropertyListValue> value;
    if (!representation) {
        failure = "the null object has no property-list representation";
    } else if (isKeyedArchive(*representation)) {
        failure = "a dictionary with an \"$archiver\" entry would read back as a keyed archive";
    } else {
        value = toWriterValue(*representation, 0, failure);
    }
    if (value) {
        // The tree is wiped on success and on a writer exception alike; the returned bytes
        // themselves still hold the value.
        try {
            Bytes bytes = BinaryPropertyListWriter::write(*value);
            wipe(*value);
            return bytes;
        } catch (const ArchiveError& e) {
            wipe(*value);
            failure = e.reason();
        }
    }
    // Every path that reaches here has set failure, so the error always carries a reason.
    if (error) {
        *error = writeError(failure);
    }
    return std::nullopt;
}

} // namespace

// Rebuilds containers rather than filtering in place, so object is left unchanged; a container
// whose elements are all null becomes empty, not absent.
std::optional<PropertyListObject> propertyListRepresentation(const PropertyListObject& object) {
    if (const auto* array = object.asArray()) {
        PropertyListObject::Array elements;
        for (const auto& element : *array) {
            if (auto value = propertyListRepresentation(element)) {
                elements.push_back(std::move(*value));
            }
        }
        return PropertyListObject(std::move(elements));
    }
    if (const auto* dictionary = object.asDictionary()) {
        PropertyListObject::Dictionary entries;
        for (const auto& [key, element] : *dictionary) {
            if (auto value = propertyListRepresentation(element)) {
                entries.emplace(key, std::move(*value));
            }
        }
        return PropertyListObject(std::move(entries));
    }
    if (object.isNull()) {
        return std::nullopt;
    }
    return object;
}

std::optional<Bytes> encodeKeychainValue(const PropertyListObject& object, DomainError* error) {
    const std::string* text = object.asString();
    // Anything but a string goes straight to the binary writer, with no text form.
    if (!text) {
        return writeBinary(object, error);
    }
    if (!utf8::isValid(*text)) {
        if (error) {
            *error = writeError("a string is not valid UTF-8");
        }
        return std::nullopt;
    }
    // Text beginning with "bplist" that parses is written as a binary property list holding the
    // string; text "bplistX" that does not parse keeps its raw bytes, since decoding also falls
    // back to text for it.
    Bytes bytes = bytesFromString(*text);
    if (hasPropertyListPrefix(bytes)) {
        // Only whether parsing succeeds matters here, so the reason is dropped.
        std::optional<DomainError> ignored;
        // Stored as they are, these bytes would read back as the property list they spell.
        if (parseBinary(bytes, ignored)) {
            return writeBinary(object, error);
        }
    }
    return bytes;
}

std::optional<PropertyListObject> decodeKeychainValue(std::span<const std::uint8_t> bytes,
                                                      DomainError* error) {
    std::optional<DomainError> parserError;
    if (hasPropertyListPrefix(bytes)) {
        const libplist::Owner root = parseBinary(bytes, parserError);
        // Archives are never unarchived here; the bytes may still be text.
        if (root && !isKeyedArchive(root.get())) {
            std::string failure;
            if (auto object = fromNode(root.get(), failure)) {
                return object;
            }
            // A tree that parsed but failed conversion still gets a chance as text; this error
            // reaches the caller only if that fails too.
            parserError = readError(failure);
        }
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (utf8::isValid(text)) {
        return PropertyListObject(text);
    }
    if (error) {
        *error = parserError ? *parserError
                             : DomainError{std::string(keychainErrorDomain),
                                           keychainDecodeErrorCode,
                                           "The data is neither a property list nor UTF-8 text.",
                                           {}};
    }
    return std::nullopt;
}

} // namespace kesh
