#pragma once

#include "davezeziv-common/sync/DomainError.h"
#include "davezeziv-common/sync/PropertyListObject.h"
#include "platform/memory/Bytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kesh {

// Errors of the property-list reader and writer (Foundation's Cocoa domain and codes).
inline constexpr std::string_view propertyListErrorDomain = "NSCocoaErrorDomain";
inline constexpr std::int64_t propertyListReadCorruptErrorCode = 3840;
inline constexpr std::int64_t propertyListWriteInvalidErrorCode = 3852;

// What a property list can hold of object: the null object has nothing; arrays and dictionaries
// lose their elements and entries that have nothing, at every depth; anything else is itself.
std::optional<PropertyListObject> propertyListRepresentation(const PropertyListObject& object);

// The bytes the keychain stores for object. A string is its UTF-8 bytes, unless those begin with
// "bplist" and parse as a property list: then, like every other object, it is a binary property
// list (format 1.0) of the object's property-list representation, so that reading gives back what
// was stored. Absent, with a writer error (propertyListErrorDomain) in *error, when the object
// cannot be written: no representation, text that is not UTF-8, a date (the binary writer has no
// date type yet), nesting deeper than 64 levels, or a top-level dictionary with an "$archiver"
// entry (it would read back as a keyed archive, which reading refuses).
std::optional<Bytes> encodeKeychainValue(const PropertyListObject& object,
                                         DomainError* error = nullptr);

// The object stored bytes hold. Bytes that begin with "bplist" are read as a binary property list
// (bounded before the parser sees them); a keyed archive (top-level dictionary with "$archiver")
// is never unarchived here and is set aside. Otherwise, and when that gives nothing, the bytes are
// UTF-8 text. Absent when they are neither: *error is the parser's error when there was one, else
// KeychainErrorDomain code 3874.
std::optional<PropertyListObject> decodeKeychainValue(std::span<const std::uint8_t> bytes,
                                                      DomainError* error = nullptr);

} // namespace kesh
