/*
 * Implements the tagged value that a keyed archive is built from: each constructor places its
 * argument in one alternative of a variant whose index equals the Kind enumerator, so kind() is
 * just the variant index. Strings, data, arrays, sets and dictionaries are held through shared
 * pointers to const, so copies share one immutable payload, while numbers, UUIDs and dates are
 * held inline. The as... accessors select by that index and return null for any other kind, and
 * operator== and storageIdentity are built on them after the kinds match.
 */
#include "platform/archive/ArchiveValue.h"

#include "platform/archive/ArchivableObject.h"

namespace kesh {

ArchiveValue::ArchiveValue(std::string value)
    : m_storage(std::make_shared<const std::string>(std::move(value))) {}

ArchiveValue::ArchiveValue(const char* value)
    : ArchiveValue(std::string(value)) {}

ArchiveValue::ArchiveValue(Bytes value)
    : m_storage(std::make_shared<const Bytes>(std::move(value))) {}

ArchiveValue::ArchiveValue(ArchiveNumber value)
    : m_storage(value) {}

ArchiveValue::ArchiveValue(Array elements)
    : m_storage(std::make_shared<const Array>(std::move(elements))) {}

ArchiveValue::ArchiveValue(Dictionary entries)
    : m_storage(std::make_shared<const Dictionary>(std::move(entries))) {}

ArchiveValue::ArchiveValue(ArchiveUUID value)
    : m_storage(value) {}

ArchiveValue::ArchiveValue(ArchiveDate value)
    : m_storage(value) {}

// A null pointer leaves the storage at its default monostate, so the value reports Kind::Null
// rather than Kind::Object; asObject therefore returns a non-null pointer whenever the kind is
// Object.
ArchiveValue::ArchiveValue(std::shared_ptr<ArchivableObject> object) {
    if (object) {
        m_storage = std::move(object);
    }
}

// SetStorage wraps the same shared Array pointer as Kind::Array so that sets get their own variant
// alternative and index; building from an Array through the constructor would give Kind::Array
// instead.
ArchiveValue ArchiveValue::set(Array elements) {
    ArchiveValue value;
    value.m_storage = SetStorage{std::make_shared<const Array>(std::move(elements))};
    return value;
}

const std::string* ArchiveValue::asString() const {
    // The index comes from Kind, so Kind and the variant's alternatives must stay in the same
    // order for every accessor; the returned address lies inside the shared string and stays valid
    // while some value still holds it.
    const auto* p = std::get_if<static_cast<std::size_t>(Kind::String)>(&m_storage);
    return p ? p->get() : nullptr;
}

const Bytes* ArchiveValue::asData() const {
    const auto* p = std::get_if<static_cast<std::size_t>(Kind::Data)>(&m_storage);
    return p ? p->get() : nullptr;
}

const ArchiveNumber* ArchiveValue::asNumber() const {
    return std::get_if<static_cast<std::size_t>(Kind::Number)>(&m_storage);
}

const ArchiveValue::Array* ArchiveValue::asArray() const {
    const auto* p = std::get_if<static_cast<std::size_t>(Kind::Array)>(&m_storage);
    return p ? p->get() : nullptr;
}

const ArchiveValue::Array* ArchiveValue::asSet() const {
    const auto* p = std::get_if<static_cast<std::size_t>(Kind::Set)>(&m_storage);
    // A set's elements sit one member deeper, behind SetStorage, than an array's.
    return p ? p->elements.get() : nullptr;
}

const ArchiveValue::Dictionary* ArchiveValue::asDictionary() const {
    const auto* p = std::get_if<static_cast<std::size_t>(Kind::Dictionary)>(&m_storage);
    return p ? p->get() : nullptr;
}

const ArchiveUUID* ArchiveValue::asUUID() const {
    return std::get_if<static_cast<std::size_t>(Kind::UUID)>(&m_storage);
}

const ArchiveDate* ArchiveValue::asDate() const {
    return std::get_if<static_cast<std::size_t>(Kind::Date)>(&m_storage);
}

std::shared_ptr<ArchivableObject> ArchiveValue::asObject() const {
    const auto* p = std::get_if<static_cast<std::size_t>(Kind::Object)>(&m_storage);
    return p ? *p : nullptr;
}

// Kinds are matched first, so each dereference below sees non-null accessor results on both sides;
// containers compare element by element through this operator, and sets compare in stored order,
// so the same elements in another order are unequal.
bool ArchiveValue::operator==(const ArchiveValue& other) const {
    if (kind() != other.kind()) {
        return false;
    }
    switch (kind()) {
    case Kind::Null:
        return true;
    case Kind::String:
        return *asString() == *other.asString();
    case Kind::Data:
        return *asData() == *other.asData();
    case Kind::Number:
        return *asNumber() == *other.asNumber();
    case Kind::Array:
        return *asArray() == *other.asArray();
    case Kind::Set:
        return *asSet() == *other.asSet();
    case Kind::Dictionary:
        return *asDictionary() == *other.asDictionary();
    case Kind::UUID:
        return *asUUID() == *other.asUUID();
    case Kind::Date:
        return *asDate() == *other.asDate();
    case Kind::Object:
        // Objects compare by pointer, so two distinct objects with equal contents are unequal.
        return asObject() == other.asObject();
    }
    // Reached only for a kind value outside the enumerators.
    return false;
}

// Copies of a value share one payload and so return the same address; two equal strings built
// separately return different addresses. Numbers, UUIDs, dates and null are held by value and give
// null.
const void* ArchiveValue::storageIdentity() const {
    switch (kind()) {
    case Kind::String:
        return asString();
    case Kind::Data:
        return asData();
    case Kind::Array:
        return asArray();
    case Kind::Set:
        return asSet();
    case Kind::Dictionary:
        return asDictionary();
    case Kind::Object:
        return asObject().get();
    default:
        return nullptr;
    }
}

// Kind values outside the enumerators give "unknown".
const char* archiveValueKindName(ArchiveValue::Kind kind) {
    switch (kind) {
    case ArchiveValue::Kind::Null:
        return "nil";
    case ArchiveValue::Kind::String:
        return "string";
    case ArchiveValue::Kind::Data:
        return "data";
    case ArchiveValue::Kind::Number:
        return "number";
    case ArchiveValue::Kind::Array:
        return "array";
    case ArchiveValue::Kind::Set:
        return "set";
    case ArchiveValue::Kind::Dictionary:
        return "dictionary";
    case ArchiveValue::Kind::UUID:
        return "UUID";
    case ArchiveValue::Kind::Date:
        return "date";
    case ArchiveValue::Kind::Object:
        return "object";
    }
    return "unknown";
}

} // namespace kesh
