// What the archive code assumes of Debian's libplist 2.2. Should an update change any of it,
// these tests say which workaround to revisit.
#include "ArchiveTestSupport.h"

#include <gtest/gtest.h>
#include <limits>
#include <plist/plist.h>

namespace kesh::test {
namespace {

struct Parsed {
    explicit Parsed(const Bytes& bytes) {
        plist_from_bin(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::uint32_t>(bytes.size()), &node);
    }
    ~Parsed() { plist_free(node); }
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    plist_t node = nullptr;
};

Bytes singleObject(std::vector<std::uint8_t> encoded) {
    RawPlist plist;
    plist.add(std::move(encoded));
    return plist.build();
}

std::uint64_t uintValue(plist_t node) {
    std::uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return value;
}

TEST(LibplistAssumptions, RefusesTruncatedInput) {
    const Bytes bytes = readFixture("complex-custom-class.bplist");
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        const Parsed parsed(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(length)));
        EXPECT_EQ(parsed.node, nullptr) << length;
    }
}

// Both integers below come back as the same uint64, so the reader tells them apart by width.
TEST(LibplistAssumptions, GivesEightByteMinusOneAndSixteenByteMaximumAlike) {
    const Parsed minusOne(singleObject({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    const Parsed maximum(singleObject(
        {0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // A 16-byte integer keeps only its low half: the guard rejects nonzero high halves.
    const Parsed wide(singleObject(
        {0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    ASSERT_TRUE(minusOne.node && maximum.node && wide.node);
    EXPECT_EQ(uintValue(minusOne.node), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(uintValue(maximum.node), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(uintValue(wide.node), std::numeric_limits<std::uint64_t>::max());

    // Its writer keeps the width it read, which is how the reader tells them apart,
    const auto markerWritten = [](plist_t node) {
        char* bin = nullptr;
        std::uint32_t length = 0;
        plist_to_bin(node, &bin, &length);
        const auto marker = static_cast<std::uint8_t>(bin[8]);
        plist_to_bin_free(bin);
        return marker;
    };
    EXPECT_EQ(markerWritten(minusOne.node), 0x13);
    EXPECT_EQ(markerWritten(maximum.node), 0x14);
    // also for a node inside a container, written alone.
    RawPlist array;
    array.add(array.array({1}));
    array.add({0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    const Parsed parsedArray(array.build());
    ASSERT_TRUE(parsedArray.node);
    EXPECT_EQ(markerWritten(plist_array_get_item(parsedArray.node, 0)), 0x14);
    // But it writes a new value above 2^63-1 in 8 bytes, which Apple reads as negative.
    const plist_t fresh = plist_new_uint(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(markerWritten(fresh), 0x13);
    plist_free(fresh);
}

} // namespace
} // namespace kesh::test
