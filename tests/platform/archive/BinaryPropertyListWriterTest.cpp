/*
 * Checks the exact bytes that BinaryPropertyListWriter produces: the markers and widths of
 * integers, unsigned values, Booleans, reals and UIDs; ASCII against UTF-16 strings; lengths of 15
 * and more; the rejection of invalid UTF-8; the writing of equal scalars only once; the widening
 * of references when there are many objects; and the nesting limit. Most checks go through
 * loneObject, which cuts the single encoded object out of a one-value list.
 */
#include "platform/archive/BinaryPropertyListWriter.h"

#include "ArchiveTestSupport.h"
#include "platform/archive/ArchiveError.h"

#include <gtest/gtest.h>
#include <limits>

namespace kesh::test {
namespace {

using Encoded = std::vector<std::uint8_t>;

// The bytes of the one object of a property list holding a lone value.
Encoded loneObject(const PropertyListValue& value) {
    const Bytes bytes = BinaryPropertyListWriter::write(value);
    // header, object, 1-byte offset table entry, 32-byte trailer
    return Encoded(bytes.begin() + 8, bytes.end() - 33);
}

TEST(BinaryPropertyListWriter, WritesIntegersAsAppleDoes) {
    constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
    constexpr auto uint64Max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        PropertyListValue value;
        Encoded encoded;
    };
    // Each integer takes the smallest of 1, 2, 4 or 8 bytes. For example, 70000 is 0x011170, needs
    // three bytes and so gets four under marker 0x12. -1 always takes eight bytes. An unsigned
    // value above the int64 maximum takes 16 bytes under 0x14 with the high half zero, while a
    // small unsigned value is written like a signed one.
    const Case cases[] = {
        {plistInteger(0), {0x10, 0x00}},
        {plistInteger(255), {0x10, 0xFF}},
        {plistInteger(256), {0x11, 0x01, 0x00}},
        {plistInteger(70000), {0x12, 0x00, 0x01, 0x11, 0x70}},
        {plistInteger(0x100000000), {0x13, 0, 0, 0, 1, 0, 0, 0, 0}},
        {plistInteger(-1), {0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {plistInteger(int64Max), {0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {PropertyListValue{PropertyListValue::Unsigned{7}}, {0x10, 0x07}},
        {PropertyListValue{PropertyListValue::Unsigned{uint64Max}},
         {0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {PropertyListValue{PropertyListValue::Unsigned{std::uint64_t{1} << 63}},
         {0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {PropertyListValue{true}, {0x09}},
        {PropertyListValue{1.5}, {0x23, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
        {uid(300), {0x81, 0x01, 0x2C}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loneObject(c.value), c.encoded);
    }
}

TEST(BinaryPropertyListWriter, WritesStringsAndLengths) {
    EXPECT_EQ(loneObject(plistString("ab")), (Encoded{0x52, 'a', 'b'}));
    // Non-ASCII text is UTF-16 big-endian, counted in code units (a surrogate pair for U+1F511).
    EXPECT_EQ(loneObject(plistString("\xC3\xA9\xF0\x9F\x94\x91")),
              (Encoded{0x63, 0x00, 0xE9, 0xD8, 0x3D, 0xDD, 0x11}));
    // So is a NUL, which libplist would cut an ASCII string at.
    EXPECT_EQ(loneObject(plistString(std::string("a\0", 2))),
              (Encoded{0x62, 0x00, 'a', 0x00, 0x00}));
    // Lengths from 15 up follow as an integer object.
    const Encoded fifteen = loneObject(plistString(std::string(15, 'x')));
    // Fifteen characters no longer fit the marker nibble: 0x5F is followed by the integer object
    // 0x10 0x0F.
    EXPECT_EQ(Encoded(fifteen.begin(), fifteen.begin() + 3), (Encoded{0x5F, 0x10, 0x0F}));
    const Encoded data = loneObject(PropertyListValue{Bytes(300, 7)});
    // The 300 data bytes plus the 0x4F marker and the three bytes of the 0x11 0x01 0x2C length
    // give 304.
    EXPECT_EQ(Encoded(data.begin(), data.begin() + 4), (Encoded{0x4F, 0x11, 0x01, 0x2C}));
    EXPECT_EQ(data.size(), 304u);

    // A truncated multi-byte sequence and a UTF-8-encoded surrogate code point are both refused
    // rather than written.
    EXPECT_THROW(BinaryPropertyListWriter::write(plistString("\xC3")), ArchiveError);
    EXPECT_THROW(BinaryPropertyListWriter::write(plistString("\xED\xA0\x80")), ArchiveError);
}

TEST(BinaryPropertyListWriter, WritesEqualScalarsOnceAndWidensReferences) {
    PropertyListValue::Array elements;
    for (int i = 0; i < 300; ++i) {
        elements.push_back(plistInteger(i));
        elements.push_back(plistString("same"));
    }
    const Bytes bytes = BinaryPropertyListWriter::write(PropertyListValue{elements});
    // In the trailer, byte 7 is the reference size and bytes 8 to 15 hold the object count
    // big-endian. So 302 = 1 × 256 + 46 puts 1 in byte 14 and 46 in byte 15.
    const auto trailer = bytes.end() - 32;
    // The array, 300 integers and one string: 302 objects need 2-byte references.
    EXPECT_EQ(trailer[7], 2);
    EXPECT_EQ(trailer[15], 302 % 256);
    EXPECT_EQ(trailer[14], 302 / 256);
}

TEST(BinaryPropertyListWriter, RefusesExcessiveNesting) {
    PropertyListValue value = plistString("leaf");
    // Sixty-four wrapping arrays are accepted and a sixty-fifth is refused, which pins the limit
    // exactly between the two.
    for (int i = 0; i < 64; ++i) {
        value = PropertyListValue{PropertyListValue::Array{value}};
    }
    EXPECT_NO_THROW(BinaryPropertyListWriter::write(value));
    value = PropertyListValue{PropertyListValue::Array{value}};
    EXPECT_THROW(BinaryPropertyListWriter::write(value), ArchiveError);
}

} // namespace
} // namespace kesh::test
