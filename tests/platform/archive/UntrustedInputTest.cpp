/*
 * Feeds damaged and deliberately hostile binary property lists to KeyedUnarchiver and checks that
 * each one ends in either a result or an ArchiveError. decodesCleanly runs the whole decode path
 * over the fixture files. guardReason only constructs the unarchiver, with an empty decoder
 * registry, and returns the ArchiveError reason, so the checks made in the constructor can be
 * matched word for word. RawPlist builds the hostile inputs object by object, and a reference is
 * the index of an object in the order add was called.
 */
#include "ArchiveTestSupport.h"
#include "platform/archive/ArchiveError.h"
#include "platform/archive/KeyedArchive.h"

#include <gtest/gtest.h>
#include <random>

namespace kesh::test {
namespace {

// Each entry is read with readFixture and must be non-empty, because the garbling test draws
// positions from 0 to size minus one.
const char* const fixtures[] = {
    "XCActivityRecord.bin",
    "arrays.bin",
    "circular.bplist",
    "complex-custom-class.bplist",
    "dict.bin",
    "int64-value-in-nskeyedarchive.bin",
    "invalid-uid.bplist",
    "missing-uid.bplist",
    "nestedarrays.bin",
    "primitives.bin",
};

// The Foundation set plus the two names given here; every unarchiver these tests build gets this
// same allowed-class list.
ClassNameSet everyFixtureClass() {
    return withClasses(foundationClasses(), {"crap.Foo", "XCActivityRecord"});
}

// Decodes every top-level entry; true when all of it decoded, false on an ArchiveError. Any
// other outcome (a crash, another exception, a hang) fails the test.
bool decodesCleanly(std::span<const std::uint8_t> bytes, const ArchiveLimits& limits = {}) {
    const auto registry = fixtureRegistry();
    try {
        KeyedUnarchiver unarchiver(bytes, everyFixtureClass(), registry, limits);
        // The same fixed keys are decoded for every input, whichever of them the archive holds;
        // the first failure ends the loop through the ArchiveError catch.
        for (const char* key : {"root", "$0", "$1", "$2", "$3", "$11"}) {
            unarchiver.decodeObject(key);
        }
        return true;
    } catch (const ArchiveError&) {
        return false;
    }
}

// Runs only the constructor and returns the thrown reason, or "accepted" when construction
// succeeds; the tests compare this text exactly.
std::string guardReason(const Bytes& bytes, const ArchiveLimits& limits = {}) {
    try {
        KeyedUnarchiver(bytes, everyFixtureClass(), DecoderRegistry{}, limits);
    } catch (const ArchiveError& error) {
        return error.reason();
    }
    return "accepted";
}

TEST(UntrustedInput, EveryTruncationIsRejected) {
    for (const char* name : fixtures) {
        const Bytes bytes = readFixture(name);
        ASSERT_FALSE(bytes.empty()) << name;
        // Every proper prefix, from zero bytes up to one byte short of the file, must return
        // false; a crash or any other exception fails the whole test instead.
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            EXPECT_FALSE(decodesCleanly(std::span(bytes).first(length))) << name << " " << length;
        }
    }
}

// Random byte changes: whatever the outcome, it is a result or an ArchiveError. Under the
// sanitizer build this also checks every memory access on these paths.
TEST(UntrustedInput, GarbledBytesNeverCrash) {
    // A fixed seed, so every run garbles the same bytes and a failing round can be reproduced.
    std::mt19937 random(20240611);
    int rejected = 0;
    for (const char* name : fixtures) {
        const Bytes original = readFixture(name);
        std::uniform_int_distribution<std::size_t> position(0, original.size() - 1);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int round = 0; round < 1500; ++round) {
            Bytes bytes = original;
            // Cycles through one to four changed bytes: round 5 changes 1 + 5 % 4 = 2. Positions
            // may repeat and a new byte may equal the old one, so fewer bytes can actually differ.
            const int changes = 1 + round % 4;
            for (int i = 0; i < changes; ++i) {
                bytes[position(random)] = static_cast<std::uint8_t>(byte(random));
            }
            rejected += decodesCleanly(bytes) ? 0 : 1;
        }
    }
    // With 10 fixtures and 1500 rounds each, 15000 garbled inputs are decoded; at least one must
    // be refused, so the test fails if every change went unnoticed.
    EXPECT_GT(rejected, 0);
}

TEST(UntrustedInput, SizeAndCountLimits) {
    const Bytes bytes = readFixture("XCActivityRecord.bin");
    ArchiveLimits limits;
    // One byte under the fixture's size is enough for the size check to refuse it, and the reason
    // reports both numbers.
    limits.maxInputBytes = bytes.size() - 1;
    EXPECT_EQ(guardReason(bytes, limits),
              "invalid binary property list: " + std::to_string(bytes.size()) +
                  " bytes, more than the limit of " + std::to_string(bytes.size() - 1));
    limits = {};
    // Only ten objects are allowed; the fixture holds more, so the count check refuses it.
    limits.maxPlistObjects = 10;
    EXPECT_NE(guardReason(bytes, limits).find("objects, more than the limit of 10"),
              std::string::npos);
    // With default limits the same file decodes fully, so the two refusals above come from the
    // limits alone.
    EXPECT_TRUE(decodesCleanly(bytes));

    // The default input limit: 16 MiB.
    Bytes huge(16 * 1024 * 1024 + 1, 0);
    // The fixture is copied to the front and the rest stays zero; the size reason, 16777217
    // against 16 MiB = 16777216, is the one reported.
    std::copy(bytes.begin(), bytes.end(), huge.begin());
    EXPECT_EQ(guardReason(huge),
              "invalid binary property list: 16777217 bytes, more than the limit of 16777216");
}

// Shapes that libplist 2.2 would follow into a stack overflow or an exponential expansion,
// and other structural faults, built object by object.
TEST(UntrustedInput, HostileStructuresAreRejectedBeforeParsing) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    {
        // 200000 nested arrays (2.6 MB): libplist alone overflows an 8 MiB stack.
        RawPlist plist;
        // Object i is an array holding only object i + 1, so the chain is 200000 arrays deep
        // before the leaf string at index 200000, far past the 64-level limit.
        for (std::uint64_t i = 0; i < 200000; ++i) {
            plist.add(plist.array({i + 1}));
        }
        plist.add(RawPlist::ascii("leaf"));
        cases.push_back({"deep nesting", plist.build(), "nested deeper than 64 levels"});
    }
    {
        // 50 arrays each referencing the next twice: 2^50 nodes once expanded.
        RawPlist plist;
        // Each array refers to the next twice, so the paths double at every level: 2^50 nodes
        // against the 1048576 = 2^20 limit, from a file of only 51 objects.
        for (std::uint64_t i = 0; i < 50; ++i) {
            plist.add(plist.array({i + 1, i + 1}));
        }
        plist.add(RawPlist::ascii("leaf"));
        cases.push_back({"shared references", plist.build(), "expands to more than 1048576 nodes"});
    }
    {
        // A 40 KB string referenced 2000 times.
        RawPlist plist;
        // 2000 references to one 40000-byte string expand to 80000000 bytes, above the 67108864 =
        // 64 MiB limit, while the file stays near 40 KB.
        plist.add(plist.array(std::vector<std::uint64_t>(2000, 1)));
        plist.add(RawPlist::ascii(std::string(40000, 'x')));
        cases.push_back({"shared payload", plist.build(),
                         "expands to more than 67108864 bytes of strings and data"});
    }
    {
        // Object 0 refers to object 1 and object 1 back to object 0.
        RawPlist plist;
        plist.add(plist.array({1}));
        plist.add(plist.array({0}));
        cases.push_back({"cycle", plist.build(), "reference cycle through object 0"});
    }
    {
        RawPlist plist;
        // Only object 0 exists, so reference 5 lies outside the table.
        plist.add(plist.array({5}));
        cases.push_back({"missing object", plist.build(), "object 0 refers to a missing object"});
    }
    {
        RawPlist plist;
        // Object 1 serves as both key and value, and it is an integer, not a string.
        plist.add(plist.dictionary({1}, {1}));
        plist.add({0x10, 0x01});
        cases.push_back(
            {"integer key", plist.build(), "dictionary 0 has a key that is not a string"});
    }
    {
        RawPlist plist;
        plist.add(plist.dictionary({1}, {2}));
        plist.add(RawPlist::ascii(std::string("a\0b", 3)));
        plist.add(RawPlist::ascii("v"));
        // libplist 2.2 asserts (aborts) reading this key.
        cases.push_back({"NUL in a key", plist.build(), "dictionary 0 has a key holding a NUL"});
    }
    {
        RawPlist plist;
        plist.add(plist.array({1}));
        // A NUL is refused in a plain string value too, not only in a dictionary key.
        plist.add(RawPlist::ascii(std::string("a\0b", 3)));
        cases.push_back({"NUL in a string", plist.build(), "string object 1 holds a NUL"});
    }
    {
        RawPlist plist;
        // libplist keeps only the low 64 bits of such an integer; here the nonzero high half is
        // refused instead.
        plist.add({0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
        cases.push_back(
            {"128-bit integer", plist.build(), "integer object 0 does not fit in 64 bits"});
    }
    {
        RawPlist plist;
        plist.add({0x4F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        cases.push_back({"huge length", plist.build(), "object 0 runs past the object area"});
    }
    {
        RawPlist plist;
        plist.add({0x70, 0x00});
        cases.push_back({"unknown marker", plist.build(), "object 0 has an unsupported marker"});
    }
    {
        RawPlist plist;
        plist.add(RawPlist::ascii("x"));
        // Each variant patches a fresh build. The bplist trailer ends with big-endian 8-byte
        // fields, so the last byte is the low byte of the offset-table offset and bytes.size() - 9
        // the low byte of the top-object index.
        Bytes bytes = plist.build();
        bytes[0] = 'x';
        cases.push_back({"header", bytes, "no \"bplist00\" header"});
        bytes = plist.build();
        bytes[bytes.size() - 1] = 0xF0; // offset table past the end
        cases.push_back({"offset table", bytes, "the offset table does not fit the file"});
        bytes = plist.build();
        bytes[bytes.size() - 9] = 1; // top object 1 of 1
        cases.push_back({"top object", bytes, "the top object is not in the object table"});
    }
    // Each expected message is the common prefix followed by the case's reason.
    for (const auto& c : cases) {
        EXPECT_EQ(guardReason(c.bytes), std::string("invalid binary property list: ") + c.reason)
            << c.name;
    }
}

} // namespace
} // namespace kesh::test
