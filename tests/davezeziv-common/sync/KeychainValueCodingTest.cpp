/*
 * Checks decodeKeychainValue directly on bytes the Keychain would never write: truncated or overly
 * nested binary property lists, a dictionary with a repeated key, and dates written by libplist. A
 * hand-built chain of nested arrays supplies input deeper than the writer accepts. The date test
 * builds its input with libplist and compares the decoded reference-date interval exactly.
 */
#include "davezeziv-common/sync/KeychainValueCoding.h"

#include "davezeziv-common/sync/Keychain.h"
#include "platform/archive/BinaryPropertyListWriter.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

namespace kesh {
namespace {

// A binary property list of depth nested one-element arrays, written by hand: our writer refuses
// to nest that deep.
Bytes nestedArrays(std::size_t depth) {
    // Objects follow the header back to back, and offsets records where each one starts, for the
    // offset table.
    Bytes bytes = bytesFromString("bplist00");
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < depth; ++i) {
        offsets.push_back(bytes.size());
        // Every object except the last is followed by the two-byte index i + 1, so object i holds
        // object i + 1. The last object carries no reference, which ends the chain.
        bytes.push_back(i + 1 < depth ? 0xA1 : 0xA0);
        if (i + 1 < depth) {
            bytes.push_back(static_cast<std::uint8_t>(0));
            bytes.push_back(static_cast<std::uint8_t>(i + 1));
        }
    }
    // Table entries are two big-endian bytes. For example, at depth 2, object 0 starts at 8 and
    // takes 3 bytes, object 1 starts at 11, the table starts at 12 and holds 00 08 and 00 0B.
    // Depth 100 takes 306 bytes, well under the 65536 that two bytes can address.
    const std::size_t table = bytes.size();
    for (const std::size_t offset : offsets) {
        bytes.push_back(static_cast<std::uint8_t>(offset >> 8));
        bytes.push_back(static_cast<std::uint8_t>(offset));
    }
    // The trailer's only varying fields are the object count, taken from depth, and the offset
    // table's start, taken from table, each written as two big-endian bytes.
    const std::uint8_t trailer[32] = {0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      2,
                                      2,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      static_cast<std::uint8_t>(depth >> 8),
                                      static_cast<std::uint8_t>(depth),
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      static_cast<std::uint8_t>(table >> 8),
                                      static_cast<std::uint8_t>(table)};
    bytes.insert(bytes.end(), std::begin(trailer), std::end(trailer));
    return bytes;
}

TEST(KeychainValueDecoding, BytesThatAreNeitherPropertyListNorTextGiveAnError) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string_view domain;
        std::int64_t code;
    };
    // The duplicated key is produced by the project's own writer, so it is the reader, not the
    // writer, that must reject it.
    const Case cases[] = {
        {"neither", Bytes{0xFF, 0xFE}, keychainErrorDomain, keychainDecodeErrorCode},
        {"truncated binary property list", Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xD1},
         propertyListErrorDomain, propertyListReadCorruptErrorCode},
        {"nesting beyond the bound", nestedArrays(100), propertyListErrorDomain,
         propertyListReadCorruptErrorCode},
        {"a dictionary key twice",
         BinaryPropertyListWriter::write(PropertyListValue{
             PropertyListValue::Dictionary{{"a", {std::int64_t{1}}}, {"a", {std::int64_t{2}}}}}),
         propertyListErrorDomain, propertyListReadCorruptErrorCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DomainError error;
        EXPECT_FALSE(decodeKeychainValue(c.bytes, &error));
        EXPECT_EQ(error.domain, c.domain);
        EXPECT_EQ(error.code, c.code);
    }
    // Depth 10 decodes, so the nesting bound lies somewhere between 10 and 100 levels.
    EXPECT_TRUE(decodeKeychainValue(nestedArrays(10))) << "within the bound";
}

// Our writer has no dates yet, but other programs' property lists may hold them.
TEST(KeychainValueDecoding, ReadsDatesExactly) {
    // Covers a negative, a zero and a large positive seconds value, each with 250000 microseconds
    // added.
    for (const std::int32_t seconds : {-978307200, 0, 2'000'000'000}) {
        SCOPED_TRACE(seconds);
        plist_t date = plist_new_date(seconds, 250000);
        char* bin = nullptr;
        std::uint32_t length = 0;
        // libplist allocates bin; it is copied into Bytes before plist_to_bin_free releases it.
        plist_to_bin(date, &bin, &length);
        const Bytes bytes(bin, bin + length);
        plist_to_bin_free(bin);
        plist_free(date);

        const auto object = decodeKeychainValue(bytes);
        ASSERT_TRUE(object && object->asDate());
        // Exact equality holds because 0.25 is exactly representable, and even 2000000000.25 fits
        // a double's 53-bit mantissa without rounding.
        EXPECT_EQ(object->asDate()->timeIntervalSinceReferenceDate, seconds + 0.25);
    }
}

} // namespace
} // namespace kesh
