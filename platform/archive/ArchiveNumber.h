#pragma once

#include <cstdint>
#include <optional>

namespace kesh {

// A number as an archive holds it (NSNumber): a Boolean, a signed or unsigned 64-bit integer or a
// double, remembering which. Archives keep unsigned integers apart only above 2^63-1 (written as
// 16-byte integers); smaller ones read back as Int64.
class ArchiveNumber {
public:
    enum class Kind { Bool, Int64, UInt64, Double };

    static ArchiveNumber fromBool(bool value) { return ArchiveNumber(Kind::Bool, value, 0, 0); }
    static ArchiveNumber fromInt64(std::int64_t value) {
        return ArchiveNumber(Kind::Int64, false, value, 0);
    }
    static ArchiveNumber fromUInt64(std::uint64_t value) {
        return ArchiveNumber(Kind::UInt64, false, 0, value);
    }
    static ArchiveNumber fromDouble(double value) {
        return ArchiveNumber(Kind::Double, false, 0, 0, value);
    }

    Kind kind() const { return m_kind; }
    bool isInteger() const { return m_kind == Kind::Int64 || m_kind == Kind::UInt64; }

    // Exact accessors: absent when the number is of another kind or out of range.
    std::optional<bool> boolValue() const;
    // An integer within the signed 64-bit range.
    std::optional<std::int64_t> int64Value() const;
    // A non-negative integer up to 2^64-1.
    std::optional<std::uint64_t> uint64Value() const;
    std::optional<double> doubleValue() const;

    // Same kind and value; Int64 and UInt64 compare by value, as an archive cannot keep them
    // apart below 2^63. Doubles compare by ==.
    bool operator==(const ArchiveNumber& other) const;

private:
    ArchiveNumber(Kind kind, bool b, std::int64_t i, std::uint64_t u, double d = 0.0)
        : m_kind(kind)
        , m_bool(b)
        , m_int(i)
        , m_uint(u)
        , m_double(d) {}

    Kind m_kind;
    bool m_bool;
    std::int64_t m_int;
    std::uint64_t m_uint;
    double m_double;
};

} // namespace kesh
