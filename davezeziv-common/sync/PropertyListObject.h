#pragma once

#include "platform/archive/ArchiveNumber.h"
#include "platform/archive/ArchiveValue.h"
#include "platform/memory/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kesh {

// A value the keychain stores: a string, data, a number (Boolean, integer or real), a date, an
// array, a dictionary with string keys, or the null object, which a property list cannot hold.
// Values are immutable and copies share their storage. String and data storage is wiped when the
// last copy goes away, because stored values are secrets.
class PropertyListObject {
public:
    enum class Kind { Null, String, Data, Number, Date, Array, Dictionary };
    using Array = std::vector<PropertyListObject>;
    using Dictionary = std::map<std::string, PropertyListObject, std::less<>>;

    // The null object.
    PropertyListObject() = default;
    PropertyListObject(std::string value);
    PropertyListObject(std::string_view value);
    PropertyListObject(const char* value);
    PropertyListObject(std::nullptr_t) = delete;
    PropertyListObject(Bytes value);
    PropertyListObject(ArchiveNumber value);
    // Seconds since 2001-01-01 00:00:00 UTC, as property lists count them.
    PropertyListObject(ArchiveDate value);
    PropertyListObject(Array elements);
    PropertyListObject(Dictionary entries);

    static PropertyListObject boolean(bool value) { return ArchiveNumber::fromBool(value); }
    static PropertyListObject integer(std::int64_t value) {
        return ArchiveNumber::fromInt64(value);
    }
    static PropertyListObject real(double value) { return ArchiveNumber::fromDouble(value); }

    Kind kind() const { return static_cast<Kind>(m_storage.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Each accessor is null when the object is of another kind.
    const std::string* asString() const;
    const Bytes* asData() const;
    const ArchiveNumber* asNumber() const;
    const ArchiveDate* asDate() const;
    const Array* asArray() const;
    const Dictionary* asDictionary() const;

    // Deep comparison.
    bool operator==(const PropertyListObject& other) const;

private:
    struct WipedString;

    // Alternatives in the order of Kind.
    std::variant<std::monostate, std::shared_ptr<const WipedString>, std::shared_ptr<const Bytes>,
                 ArchiveNumber, ArchiveDate, std::shared_ptr<const Array>,
                 std::shared_ptr<const Dictionary>>
        m_storage;
};

} // namespace kesh
