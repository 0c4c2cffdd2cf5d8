/*
 * Implements the exact accessors and equality of ArchiveNumber. Each accessor answers only for its
 * own kind, except that the two integer kinds convert to each other when the value fits, and
 * equality relies on those conversions.
 */
#include "platform/archive/ArchiveNumber.h"

#include <limits>

namespace kesh {

std::optional<bool> ArchiveNumber::boolValue() const {
    if (m_kind != Kind::Bool) {
        return std::nullopt;
    }
    return m_bool;
}

std::optional<std::int64_t> ArchiveNumber::int64Value() const {
    if (m_kind == Kind::Int64) {
        return m_int;
    }
    // A UInt64 above 2^63-1, e.g. 2^63, has no signed form and gives none.
    if (m_kind == Kind::UInt64 &&
        m_uint <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(m_uint);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ArchiveNumber::uint64Value() const {
    if (m_kind == Kind::UInt64) {
        return m_uint;
    }
    // A negative Int64, e.g. -1, has no unsigned form and gives none.
    if (m_kind == Kind::Int64 && m_int >= 0) {
        return static_cast<std::uint64_t>(m_int);
    }
    return std::nullopt;
}

std::optional<double> ArchiveNumber::doubleValue() const {
    if (m_kind != Kind::Double) {
        return std::nullopt;
    }
    return m_double;
}

bool ArchiveNumber::operator==(const ArchiveNumber& other) const {
    if (isInteger() && other.isInteger()) {
        const auto mine = int64Value();
        // Signed first: Int64 5 and UInt64 5 both give 5 and are equal. A left side above 2^63-1
        // falls to the unsigned comparison, where a negative right side gives none and so differs.
        return mine ? mine == other.int64Value() : uint64Value() == other.uint64Value();
    }
    if (m_kind != other.m_kind) {
        return false;
    }
    switch (m_kind) {
    case Kind::Bool:
        return m_bool == other.m_bool;
    case Kind::Int64:
        return m_int == other.m_int;
    case Kind::UInt64:
        return m_uint == other.m_uint;
    // Doubles use ==, so NaN never equals itself.
    case Kind::Double:
        return m_double == other.m_double;
    }
    return false;
}

} // namespace kesh
