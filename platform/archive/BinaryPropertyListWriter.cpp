/*
 * Serializes a PropertyListValue tree to binary property-list bytes in two passes. ObjectTable
 * first flattens the tree depth-first into numbered entries, each container before its children
 * and the root as entry 0; equal scalars, dictionary keys included, share one entry through their
 * encoded bytes, while data and containers get an entry per occurrence. write then emits every
 * entry with its references, followed by the offset table and the 32-byte trailer, using the
 * smallest reference and offset widths that fit.
 */
#include "platform/archive/BinaryPropertyListWriter.h"

#include "platform/archive/ArchiveError.h"
#include "platform/text/Utf8.h"

#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

namespace kesh {

namespace {

// Containers at depth 64 or more are refused; the root container is depth 0.
constexpr std::size_t maxNesting = 64;

// The fewest of 1, 2, 4 or 8 bytes that hold value.
unsigned byteWidth(std::uint64_t value) {
    if (value <= 0xFF) {
        return 1;
    }
    if (value <= 0xFFFF) {
        return 2;
    }
    if (value <= 0xFFFFFFFF) {
        return 4;
    }
    return 8;
}

// Width 1, 2, 4 or 8 gives exponent 0, 1, 2 or 3, the form integer markers store.
unsigned widthExponent(unsigned width) {
    return static_cast<unsigned>(std::countr_zero(width));
}

template <typename Buffer>
void appendBigEndian(Buffer& out, std::uint64_t value, unsigned width) {
    // Counts i down from width - 1 to 0, most significant byte first; 0x1234 at width 4 gives 00
    // 00 12 34.
    for (unsigned i = width; i-- > 0;) {
        out.push_back(static_cast<typename Buffer::value_type>((value >> (8 * i)) & 0xFF));
    }
}

template <typename Buffer>
void appendUnsignedInteger(Buffer& out, std::uint64_t value) {
    const unsigned width = byteWidth(value);
    out.push_back(static_cast<typename Buffer::value_type>(0x10 | widthExponent(width)));
    appendBigEndian(out, value, width);
}

template <typename Buffer>
void appendSignedInteger(Buffer& out, std::int64_t value) {
    if (value < 0) {
        // Negative values always take 8 bytes, written as their two's-complement bit pattern.
        out.push_back(static_cast<typename Buffer::value_type>(0x13));
        appendBigEndian(out, static_cast<std::uint64_t>(value), 8);
    } else {
        appendUnsignedInteger(out, static_cast<std::uint64_t>(value));
    }
}

// A marker whose low nibble holds a count, or 0xF followed by the count as an integer object.
template <typename Buffer>
void appendMarker(Buffer& out, std::uint8_t type, std::uint64_t count) {
    // Example: a 20-byte string gives 0x5F then the integer 0x10 0x14; a 14-byte one gives 0x5E.
    if (count < 15) {
        out.push_back(static_cast<typename Buffer::value_type>(type | count));
    } else {
        out.push_back(static_cast<typename Buffer::value_type>(type | 0x0F));
        appendUnsignedInteger(out, count);
    }
}

// The encoded bytes of a scalar other than data; also the key under which equal scalars are
// written once.
std::string encodeScalar(const PropertyListValue& value) {
    std::string out;
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                out.push_back(static_cast<char>(v ? 0x09 : 0x08));
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                appendSignedInteger(out, v);
            } else if constexpr (std::is_same_v<T, PropertyListValue::Unsigned>) {
                // Values above the signed 64-bit maximum become 16-byte integers with a zero high
                // half, the only 16-byte form the guard accepts.
                if (v.value <=
                    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    appendUnsignedInteger(out, v.value);
                } else {
                    out.push_back(static_cast<char>(0x14));
                    appendBigEndian(out, 0, 8);
                    appendBigEndian(out, v.value, 8);
                }
            } else if constexpr (std::is_same_v<T, double>) {
                out.push_back(static_cast<char>(0x23));
                // Doubles are always written as 8-byte reals from their raw bits.
                appendBigEndian(out, std::bit_cast<std::uint64_t>(v), 8);
            } else if constexpr (std::is_same_v<T, std::string>) {
                // A NUL goes into UTF-16: libplist 2.2 cuts ASCII strings at their first NUL.
                if (utf8::isAscii(v) && v.find('\0') == std::string::npos) {
                    appendMarker(out, 0x50, v.size());
                    out += v;
                } else {
                    // A failed conversion means the string is not valid UTF-8, and archiving stops
                    // with an error.
                    const auto units = utf8::toUtf16(v);
                    if (!units) {
                        throw ArchiveError::archiving("a string is not valid UTF-8");
                    }
                    appendMarker(out, 0x60, units->size());
                    for (const char16_t unit : *units) {
                        appendBigEndian(out, unit, 2);
                    }
                }
            } else if constexpr (std::is_same_v<T, PropertyListValue::Uid>) {
                const unsigned width = byteWidth(v.value);
                // The low nibble holds the width minus one; UID 300 gives 0x81 01 2C.
                out.push_back(static_cast<char>(0x80 | (width - 1)));
                appendBigEndian(out, v.value, width);
            }
        },
        value.storage);
    return out;
}

// The property list as a table of objects whose children are object numbers.
class ObjectTable {
public:
    struct Entry {
        std::string scalar;              // encoded scalar (not data)
        const Bytes* data = nullptr;     // data, written as it is
        std::uint8_t containerType = 0;  // 0xA0 array, 0xD0 dictionary, 0 otherwise
        std::vector<std::uint64_t> refs; // array elements; dictionary keys, then values
    };

    // Returns the index of the new or shared entry. A container's entry is reserved before its
    // children are added, so containers precede their children and the root is entry 0.
    std::uint64_t add(const PropertyListValue& value, std::size_t depth) {
        if (const auto* data = std::get_if<Bytes>(&value.storage)) {
            // Data is not shared between occurrences, and the entry points into the caller's
            // value, which must outlive the table.
            m_entries.push_back(Entry{{}, data, 0, {}});
            return m_entries.size() - 1;
        }
        if (const auto* array = std::get_if<PropertyListValue::Array>(&value.storage)) {
            const std::uint64_t index = addContainer(0xA0, depth);
            std::vector<std::uint64_t> refs;
            refs.reserve(array->size());
            for (const auto& element : *array) {
                refs.push_back(add(element, depth + 1));
            }
            m_entries[index].refs = std::move(refs);
            return index;
        }
        if (const auto* dict = std::get_if<PropertyListValue::Dictionary>(&value.storage)) {
            const std::uint64_t index = addContainer(0xD0, depth);
            std::vector<std::uint64_t> refs;
            refs.reserve(2 * dict->size());
            // All keys are added before any value, giving the keys-then-values reference order of
            // a dictionary; keys go through addScalar, so equal keys share one entry.
            for (const auto& entry : *dict) {
                refs.push_back(addScalar(encodeScalar(PropertyListValue{entry.key})));
            }
            for (const auto& entry : *dict) {
                refs.push_back(add(entry.value, depth + 1));
            }
            m_entries[index].refs = std::move(refs);
            return index;
        }
        return addScalar(encodeScalar(value));
    }

    const std::vector<Entry>& entries() const { return m_entries; }

private:
    std::uint64_t addContainer(std::uint8_t type, std::size_t depth) {
        if (depth >= maxNesting) {
            throw ArchiveError::archiving("the property list nests deeper than " +
                                          std::to_string(maxNesting) + " containers");
        }
        m_entries.push_back(Entry{{}, nullptr, type, {}});
        return m_entries.size() - 1;
    }

    std::uint64_t addScalar(std::string encoded) {
        // Equal encoded bytes mean equal scalars, so a repeated value reuses the earlier entry;
        // true written twice yields one entry referenced twice.
        const auto found = m_scalars.find(encoded);
        if (found != m_scalars.end()) {
            return found->second;
        }
        const std::uint64_t index = m_entries.size();
        m_entries.push_back(Entry{encoded, nullptr, 0, {}});
        m_scalars.emplace(std::move(encoded), index);
        return index;
    }

    std::vector<Entry> m_entries;
    std::map<std::string, std::uint64_t> m_scalars;
};

} // namespace

Bytes BinaryPropertyListWriter::write(const PropertyListValue& root) {
    ObjectTable table;
    table.add(root, 0);
    const auto& entries = table.entries();
    // References are entry numbers, so the last index sets their width; 300 entries give 2-byte
    // references.
    const unsigned refSize = byteWidth(entries.size() - 1);

    Bytes out = bytesFromString("bplist00");
    std::vector<std::uint64_t> offsets;
    offsets.reserve(entries.size());
    for (const auto& entry : entries) {
        // Each offset is recorded before the entry's bytes, so offsets rise in entry order.
        offsets.push_back(out.size());
        if (entry.data) {
            appendMarker(out, 0x40, entry.data->size());
            out.insert(out.end(), entry.data->begin(), entry.data->end());
        } else if (entry.containerType == 0xA0) {
            appendMarker(out, 0xA0, entry.refs.size());
        } else if (entry.containerType == 0xD0) {
            appendMarker(out, 0xD0, entry.refs.size() / 2);
        } else {
            out.insert(out.end(), entry.scalar.begin(), entry.scalar.end());
        }
        // Only containers have references, and they follow the marker.
        for (const std::uint64_t ref : entry.refs) {
            appendBigEndian(out, ref, refSize);
        }
    }

    const std::uint64_t offsetTableOffset = out.size();
    // Offsets rise, so the last one sets the offset width.
    const unsigned offsetSize = byteWidth(offsets.back());
    for (const std::uint64_t offset : offsets) {
        appendBigEndian(out, offset, offsetSize);
    }
    // Trailer: six unused bytes, the two sizes, object count, top object, offset table offset.
    appendBigEndian(out, 0, 6);
    out.push_back(static_cast<std::uint8_t>(offsetSize));
    out.push_back(static_cast<std::uint8_t>(refSize));
    appendBigEndian(out, entries.size(), 8);
    // The top object is always entry 0, the root.
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, offsetTableOffset, 8);
    return out;
}

} // namespace kesh
