/*
 * Holds one keychain value in a variant whose alternative index is its Kind. Numbers and dates are
 * stored inline, while strings, data, arrays and dictionaries sit behind shared pointers to const,
 * so copies share one immutable node. String nodes wipe their characters when the last copy
 * releases them. Each accessor hands out a pointer into that shared node, which stays valid while
 * any copy lives.
 */
#include "davezeziv-common/sync/PropertyListObject.h"

#include <string.h>

namespace kesh {

// Built in place: a moved short string would leave its characters in the source's inline buffer.
struct PropertyListObject::WipedString {
    explicit WipedString(std::string_view value)
        : text(value) {}
    // Zeroes the whole capacity, not just size(), so bytes past the end left by the string's
    // construction are covered too.
    ~WipedString() { explicit_bzero(text.data(), text.capacity()); }
    WipedString(const WipedString&) = delete;
    WipedString& operator=(const WipedString&) = delete;

    std::string text;
};

// The variant holds a copy built from value, so the argument's own buffer, including a short
// string's inline one, is zeroed afterwards.
PropertyListObject::PropertyListObject(std::string value)
    : m_storage(std::make_shared<const WipedString>(value)) {
    explicit_bzero(value.data(), value.capacity());
}

PropertyListObject::PropertyListObject(std::string_view value)
    : m_storage(std::make_shared<const WipedString>(value)) {}

PropertyListObject::PropertyListObject(const char* value)
    : PropertyListObject(std::string_view(value)) {}

PropertyListObject::PropertyListObject(Bytes value)
    : m_storage(std::make_shared<const Bytes>(std::move(value))) {}

PropertyListObject::PropertyListObject(ArchiveNumber value)
    : m_storage(value) {}

PropertyListObject::PropertyListObject(ArchiveDate value)
    : m_storage(value) {}

PropertyListObject::PropertyListObject(Array elements)
    : m_storage(std::make_shared<const Array>(std::move(elements))) {}

PropertyListObject::PropertyListObject(Dictionary entries)
    : m_storage(std::make_shared<const Dictionary>(std::move(entries))) {}

const std::string* PropertyListObject::asString() const {
    // The pointer returned below is into the shared node, not into this object, so it outlives a
    // moved-from or reassigned copy only through other copies.
    const auto* p = std::get_if<std::shared_ptr<const WipedString>>(&m_storage);
    return p ? &(*p)->text : nullptr;
}

const Bytes* PropertyListObject::asData() const {
    const auto* p = std::get_if<std::shared_ptr<const Bytes>>(&m_storage);
    return p ? p->get() : nullptr;
}

const ArchiveNumber* PropertyListObject::asNumber() const {
    return std::get_if<ArchiveNumber>(&m_storage);
}

const ArchiveDate* PropertyListObject::asDate() const {
    return std::get_if<ArchiveDate>(&m_storage);
}

const PropertyListObject::Array* PropertyListObject::asArray() const {
    const auto* p = std::get_if<std::shared_ptr<const Array>>(&m_storage);
    return p ? p->get() : nullptr;
}

const PropertyListObject::Dictionary* PropertyListObject::asDictionary() const {
    const auto* p = std::get_if<std::shared_ptr<const Dictionary>>(&m_storage);
    return p ? p->get() : nullptr;
}

bool PropertyListObject::operator==(const PropertyListObject& other) const {
    if (kind() != other.kind()) {
        return false;
    }
    // Kinds match here, so each accessor on both sides is non-null. Arrays and dictionaries
    // compare element by element, recursing through this operator.
    switch (kind()) {
    case Kind::Null:
        return true;
    case Kind::String:
        return *asString() == *other.asString();
    case Kind::Data:
        return *asData() == *other.asData();
    case Kind::Number:
        return *asNumber() == *other.asNumber();
    case Kind::Date:
        return *asDate() == *other.asDate();
    case Kind::Array:
        return *asArray() == *other.asArray();
    case Kind::Dictionary:
        return *asDictionary() == *other.asDictionary();
    }
    return false;
}

} // namespace kesh
