/*
 * Builds binary property lists for the archive tests in two ways. handmadeArchive wraps the given
 * objects and top dictionary in the four keyed-archive keys and serialises them with
 * BinaryPropertyListWriter. RawPlist does the encoding itself: the caller encodes each object with
 * array, dictionary or ascii, registers it with add, and refers to other objects by the index add
 * returned. build then lays out the header, the objects in the order they were added, an offset
 * table of 8-byte entries and the 32-byte trailer.
 */
#include "ArchiveTestSupport.h"

#include "platform/archive/BinaryPropertyListWriter.h"

namespace kesh::test {

Bytes handmadeArchive(PropertyListValue::Array objects, PropertyListValue::Dictionary top) {
    return BinaryPropertyListWriter::write(PropertyListValue{PropertyListValue::Dictionary{
        {"$version", plistInteger(100000)},
        {"$archiver", plistString("NSKeyedArchiver")},
        {"$top", PropertyListValue{std::move(top)}},
        {"$objects", PropertyListValue{std::move(objects)}},
    }});
}

void RawPlist::appendRef(std::vector<std::uint8_t>& out, std::uint64_t ref) const {
    // The reference is written big-endian in m_refSize bytes, and higher bytes are dropped. For
    // example, 300 with size 2 gives 01 2C, but with size 1 it gives just 2C.
    for (unsigned i = m_refSize; i-- > 0;) {
        out.push_back(static_cast<std::uint8_t>(ref >> (8 * i)));
    }
}

namespace {

void appendMarker(std::vector<std::uint8_t>& out, std::uint8_t type, std::uint64_t count) {
    // A count below 15 fits in the marker's low nibble. Otherwise the nibble is 0x0F and the count
    // follows as an 8-byte integer object (0x13). For example, a 20-character ASCII string starts
    // 0x5F 0x13, followed by seven zero bytes and then 0x14.
    if (count < 15) {
        out.push_back(static_cast<std::uint8_t>(type | count));
        return;
    }
    out.push_back(static_cast<std::uint8_t>(type | 0x0F));
    out.push_back(0x13);
    for (unsigned i = 8; i-- > 0;) {
        out.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
    }
}

} // namespace

std::vector<std::uint8_t> RawPlist::array(const std::vector<std::uint64_t>& refs) const {
    std::vector<std::uint8_t> out;
    appendMarker(out, 0xA0, refs.size());
    for (const auto ref : refs) {
        appendRef(out, ref);
    }
    return out;
}

std::vector<std::uint8_t> RawPlist::dictionary(const std::vector<std::uint64_t>& keys,
                                               const std::vector<std::uint64_t>& values) const {
    std::vector<std::uint8_t> out;
    // The object count is taken from keys alone, with all key references before all value
    // references. Nothing checks that values has the same length.
    appendMarker(out, 0xD0, keys.size());
    for (const auto ref : keys) {
        appendRef(out, ref);
    }
    for (const auto ref : values) {
        appendRef(out, ref);
    }
    return out;
}

std::vector<std::uint8_t> RawPlist::ascii(const std::string& text) {
    std::vector<std::uint8_t> out;
    appendMarker(out, 0x50, text.size());
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Bytes RawPlist::build(std::uint64_t top) const {
    Bytes out = bytesFromString("bplist00");
    std::vector<std::uint64_t> offsets;
    for (const auto& object : m_objects) {
        // Each offset is taken before its object is appended, so it points at the object's first
        // byte, counted from the start of "bplist00".
        offsets.push_back(out.size());
        out.insert(out.end(), object.begin(), object.end());
    }
    const std::uint64_t table = out.size();
    for (const auto offset : offsets) {
        for (unsigned i = 8; i-- > 0;) {
            out.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
        }
    }
    const auto append64 = [&out](std::uint64_t value) {
        for (unsigned i = 8; i-- > 0;) {
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    // The 32-byte trailer holds six unused zero bytes, an offset-entry size of 8, the reference
    // size, and then the object count, the top index and the offset table's position, each as 8
    // bytes.
    out.insert(out.end(), 6, 0);
    out.push_back(8);
    out.push_back(static_cast<std::uint8_t>(m_refSize));
    append64(m_objects.size());
    append64(top);
    append64(table);
    return out;
}

} // namespace kesh::test
