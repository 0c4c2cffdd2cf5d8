#pragma once

#include "platform/archive/ArchiveNumber.h"
#include "platform/memory/Bytes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace kesh {

class ArchivableObject;

// NSUUID: the 16 bytes of the UUID.
struct ArchiveUUID {
    std::array<std::uint8_t, 16> bytes{};
    bool operator==(const ArchiveUUID&) const = default;
};

// NSDate: seconds since 2001-01-01 00:00:00 UTC.
struct ArchiveDate {
    double timeIntervalSinceReferenceDate = 0.0;
    bool operator==(const ArchiveDate&) const = default;
};

// One value of a keyed archive: what the archiver writes and the unarchiver returns. Strings,
// data and containers are immutable and shared, so copying a value is cheap and an object that an
// archive references many times is decoded once (a decoded value is a graph without cycles, and
// ArchiveLimits::maxDecodedNodes bounds it walked as a tree). Custom objects are shared pointers
// to the archivable base; downcast them with objectAs<T>() (dynamic_pointer_cast).
class ArchiveValue {
public:
    enum class Kind { Null, String, Data, Number, Array, Set, Dictionary, UUID, Date, Object };
    using Array = std::vector<ArchiveValue>;
    using Dictionary = std::map<std::string, ArchiveValue, std::less<>>;

    // Null: nil in the archive (UID 0).
    ArchiveValue() = default;
    ArchiveValue(std::string value);
    ArchiveValue(const char* value);
    ArchiveValue(Bytes value);
    ArchiveValue(ArchiveNumber value);
    ArchiveValue(Array elements);
    ArchiveValue(Dictionary entries);
    ArchiveValue(ArchiveUUID value);
    ArchiveValue(ArchiveDate value);
    // A null pointer gives the null value.
    ArchiveValue(std::shared_ptr<ArchivableObject> object);
    template <typename T>
    requires(std::is_base_of_v<ArchivableObject, T> && !std::is_same_v<ArchivableObject, T>)
        ArchiveValue(std::shared_ptr<T> object)
        : ArchiveValue(std::shared_ptr<ArchivableObject>(std::move(object))) {}

    // NSSet: the elements in archive order (no duplicates are removed).
    static ArchiveValue set(Array elements);
    static ArchiveValue boolean(bool value) { return ArchiveNumber::fromBool(value); }
    static ArchiveValue integer(std::int64_t value) { return ArchiveNumber::fromInt64(value); }
    static ArchiveValue unsignedInteger(std::uint64_t value) {
        return ArchiveNumber::fromUInt64(value);
    }
    static ArchiveValue real(double value) { return ArchiveNumber::fromDouble(value); }

    Kind kind() const { return static_cast<Kind>(m_storage.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Each accessor is null when the value is of another kind.
    const std::string* asString() const;
    const Bytes* asData() const;
    const ArchiveNumber* asNumber() const;
    const Array* asArray() const;
    // The elements of a set.
    const Array* asSet() const;
    const Dictionary* asDictionary() const;
    const ArchiveUUID* asUUID() const;
    const ArchiveDate* asDate() const;
    std::shared_ptr<ArchivableObject> asObject() const;
    template <typename T>
    std::shared_ptr<T> objectAs() const {
        return std::dynamic_pointer_cast<T>(asObject());
    }

    // Deep comparison; custom objects compare by identity.
    bool operator==(const ArchiveValue& other) const;

    // The address of the shared storage of strings, data, containers and objects (what the
    // archiver uses to write an object once however often it is referenced); null otherwise.
    const void* storageIdentity() const;

private:
    struct SetStorage {
        std::shared_ptr<const Array> elements;
    };

    // Alternatives in the order of Kind.
    std::variant<std::monostate, std::shared_ptr<const std::string>, std::shared_ptr<const Bytes>,
                 ArchiveNumber, std::shared_ptr<const Array>, SetStorage,
                 std::shared_ptr<const Dictionary>, ArchiveUUID, ArchiveDate,
                 std::shared_ptr<ArchivableObject>>
        m_storage;
};

// Short name of a kind for messages ("string", "data", ...).
const char* archiveValueKindName(ArchiveValue::Kind kind);

} // namespace kesh
