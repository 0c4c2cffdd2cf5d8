/*
 * Checks the keyed-archive reader against fixture files and against archives built by hand with
 * handmadeArchive, classDictionary and uid, which place each $objects entry directly. The fixture
 * tests cover Foundation collections and numbers, a signed 8-byte value, custom classes and broken
 * files. The hand-built archives test layout rules, malformed objects, top-level checks, integer
 * kinds, and the depth, expansion and byte limits. The secure-decoding tests check the
 * allowed-class set and how decoder factory failures become ArchiveError. failureReason runs a
 * decode that must fail and returns its reason, so that cases can match the full text or a
 * fragment of it.
 */
#include "ArchiveTestSupport.h"
#include "platform/archive/ArchiveError.h"
#include "platform/archive/BinaryPropertyListWriter.h"
#include "platform/archive/KeyedArchive.h"

#include <gtest/gtest.h>
#include <limits>

namespace kesh::test {
namespace {

using Array = ArchiveValue::Array;
using Dictionary = ArchiveValue::Dictionary;

// One constant shared across expectations, matching the repeated string the fixtures store.
const ArchiveValue helloWorld("Hello, World!");

ArchiveValue integer(std::int64_t value) {
    return ArchiveValue::integer(value);
}

// Decodes a single $top key with a fresh unarchiver over the Foundation classes and the fixture
// registry. Fixtures store values under keys such as "$0" or "root".
ArchiveValue topObject(const std::string& fixture, const std::string& key) {
    const Bytes bytes = readFixture(fixture);
    const auto registry = fixtureRegistry();
    KeyedUnarchiver unarchiver(bytes, foundationClasses(), registry);
    return unarchiver.decodeObject(key);
}

// Also checks that the error names the unarchive operation. If decoding succeeds, it records a
// failure and returns an empty string, which matches no expected reason.
std::string failureReason(const Bytes& bytes, const ClassNameSet& allowed,
                          const DecoderRegistry& registry, const ArchiveLimits& limits = {}) {
    try {
        unarchive(bytes, allowed, registry, limits);
    } catch (const ArchiveError& error) {
        EXPECT_STREQ(error.name().c_str(), ArchiveError::unarchiveOperationName);
        return error.reason();
    }
    ADD_FAILURE() << "decoding succeeded";
    return {};
}

TEST(KeyedUnarchiverFixtures, DecodesFoundationCollectionsAndPrimitives) {
    EXPECT_EQ(topObject("dict.bin", "$0"),
              ArchiveValue(Dictionary{
                  {"int", integer(1)},
                  {"string", ArchiveValue("string")},
                  {"array", Array{ArchiveValue::boolean(true), helloWorld, integer(42)}}}));

    // The twelve values appear both as one array in arrays.bin and as separate keys $0 to $11 in
    // primitives.bin, so one list checks both fixtures.
    const Array primitives{integer(1),
                           integer(1),
                           ArchiveValue::real(1.0),
                           ArchiveValue::real(1.5),
                           ArchiveValue(bytesFromString("asdfasdfadsfadsf")),
                           ArchiveValue::boolean(true),
                           helloWorld,
                           helloWorld,
                           helloWorld,
                           ArchiveValue::boolean(false),
                           ArchiveValue::boolean(false),
                           integer(42)};
    EXPECT_EQ(topObject("arrays.bin", "$0"), ArchiveValue(primitives));
    EXPECT_EQ(topObject("arrays.bin", "$1"),
              ArchiveValue(Array{ArchiveValue::boolean(true), helloWorld, integer(42)}));
    // The fixtures' sets decode as set values, not arrays, so an NSSet keeps its kind.
    EXPECT_EQ(topObject("arrays.bin", "$2"), ArchiveValue::set({ArchiveValue::boolean(true)}));
    EXPECT_EQ(topObject("arrays.bin", "$3"),
              ArchiveValue::set({integer(42), ArchiveValue::boolean(true), helloWorld}));
    EXPECT_EQ(topObject("nestedarrays.bin", "$0"),
              ArchiveValue(Array{
                  ArchiveValue::set({ArchiveValue::boolean(true)}),
                  ArchiveValue::set({integer(42), ArchiveValue::boolean(true), helloWorld})}));
    // The streamed index names the failing top key.
    for (std::size_t i = 0; i < primitives.size(); ++i) {
        EXPECT_EQ(topObject("primitives.bin", "$" + std::to_string(i)), primitives[i]) << i;
    }
    // 1 and 1.0 stay apart: an integer and a real.
    EXPECT_EQ(topObject("primitives.bin", "$0").asNumber()->kind(), ArchiveNumber::Kind::Int64);
    EXPECT_EQ(topObject("primitives.bin", "$2").asNumber()->kind(), ArchiveNumber::Kind::Double);
}

// A -1 stored in eight bytes must read back as signed -1; uint64Value returning nullopt shows it
// was not read as the unsigned maximum.
TEST(KeyedUnarchiverFixtures, EightByteMinusOneReadsAsSigned) {
    const ArchiveValue root = topObject("int64-value-in-nskeyedarchive.bin", "root");
    const auto& entries = *root.asDictionary();
    EXPECT_EQ(entries.at("pidToInjectCombineDYLIB"), integer(-1));
    EXPECT_EQ(entries.at("pidToInjectCombineDYLIB").asNumber()->uint64Value(), std::nullopt);
    EXPECT_EQ(entries.at("targetPID"), integer(21761));
    EXPECT_EQ(entries.at("trackExpiredPIDs"), ArchiveValue::boolean(true));
    // The entry count confirms no keys were lost or duplicated while the dictionary was rebuilt.
    EXPECT_EQ(entries.size(), 11u);
}

// Both fixtures decode through fixtureRegistry into RecordObject instances once their class names
// are added to the allowed set.
TEST(KeyedUnarchiverFixtures, DecodesCustomClasses) {
    const auto registry = fixtureRegistry();
    const Bytes xc = readFixture("XCActivityRecord.bin");
    const auto record =
        unarchive(xc, withClasses(foundationClasses(), {"XCActivityRecord"}), registry)
            .objectAs<RecordObject>();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->objects.at("title"), ArchiveValue("Suite Set Up"));
    EXPECT_EQ(record->objects.at("uuid"),
              ArchiveValue(ArchiveUUID{{0xa8, 0xf5, 0xc7, 0x18, 0xd2, 0x34, 0x49, 0xb0, 0xa8, 0x91,
                                        0x13, 0x6f, 0x94, 0xc4, 0x12, 0x13}}));
    EXPECT_EQ(record->objects.at("start"), ArchiveValue(ArchiveDate{625945468.42794}));
    // An empty array is a value and stays distinct from the nil finish below.
    EXPECT_EQ(record->objects.at("attachments"), ArchiveValue(Array{}));
    // finish is present but nil.
    EXPECT_TRUE(record->objects.at("finish").isNull());
    EXPECT_TRUE(record->booleans.at("hasFinish"));

    // The second fixture mixes inline integers and booleans with strings, arrays and dictionaries
    // held by reference. Its self-referencing field is present but decodes as null.
    const Bytes foo = readFixture("complex-custom-class.bplist");
    const auto object = unarchive(foo, withClasses(foundationClasses(), {"crap.Foo"}), registry)
                            .objectAs<RecordObject>();
    ASSERT_TRUE(object);
    EXPECT_EQ(object->objects.at("title"), ArchiveValue("yo"));
    EXPECT_EQ(object->integers.at("count"), 42);
    EXPECT_TRUE(object->booleans.at("active"));
    EXPECT_EQ(object->objects.at("categories"),
              ArchiveValue(Array{ArchiveValue("banana"), ArchiveValue("apple")}));
    EXPECT_EQ(object->objects.at("metadata"),
              ArchiveValue(
                  Dictionary{{"fruit", ArchiveValue("kiwi")}, {"veg", ArchiveValue("asparagus")}}));
    EXPECT_TRUE(object->objects.at("recursive").isNull());
}

// Reasons are matched by fragment. They name the cycle's object, an out-of-range reference (10
// against 3 objects), and an object with no $class.
TEST(KeyedUnarchiverFixtures, RejectsBrokenArchivesCleanly) {
    const auto registry = fixtureRegistry();
    const auto allowed = withClasses(foundationClasses(), {"crap.Foo"});
    EXPECT_NE(failureReason(readFixture("circular.bplist"), allowed, registry)
                  .find("reference cycle through object 1"),
              std::string::npos);
    EXPECT_NE(failureReason(readFixture("invalid-uid.bplist"), allowed, registry)
                  .find("reference to object 10, but $objects holds 3"),
              std::string::npos);
    EXPECT_NE(failureReason(readFixture("missing-uid.bplist"), allowed, registry)
                  .find("object 1 has no $class"),
              std::string::npos);
}

// Decoding needs both an allowed class name and a registered decoder. A missing one gives a
// distinct reason.
TEST(KeyedUnarchiverSecureDecoding, RejectsClassesOutsideTheAllowedList) {
    const auto registry = fixtureRegistry();
    const Bytes foo = readFixture("complex-custom-class.bplist");
    // Registered but not allowed.
    EXPECT_NE(failureReason(foo, foundationClasses(), registry)
                  .find("class 'crap.Foo', which is not among the allowed classes"),
              std::string::npos);
    // Allowed but nothing can decode it.
    EXPECT_NE(failureReason(foo, withClasses(foundationClasses(), {"crap.Foo"}), DecoderRegistry{})
                  .find("no decoder for class 'crap.Foo'"),
              std::string::npos);
    // Plain strings and numbers are NSString and NSNumber, and need allowing too.
    EXPECT_NE(failureReason(foo, {"crap.Foo", "NSArray", "NSDictionary"}, registry)
                  .find("class 'NSString'"),
              std::string::npos);
    // Allowing NSArray allows NSMutableArray, but not NSSet.
    const Bytes arrays = readFixture("arrays.bin");
    // The allowed list lacks NSSet, so $1 (a mutable array) decodes and $2 (a set) is refused. The
    // same unarchiver is used for both calls.
    KeyedUnarchiver unarchiver(arrays, {"NSArray", "NSString", "NSNumber"}, registry);
    EXPECT_EQ(unarchiver.decodeObject("$1").asArray()->size(), 3u);
    EXPECT_THROW(unarchiver.decodeObject("$2"), ArchiveError);
}

// With an empty allowed set, only the classes named in the call are allowed, and only for that
// value's subtree.
TEST(KeyedUnarchiverSecureDecoding, ClassesNamedByTheCallAreAllowedForThatValue) {
    const Bytes bytes = readFixture("dict.bin");
    const DecoderRegistry registry;
    KeyedUnarchiver unarchiver(bytes, {}, registry);
    // NSDictionary alone is not enough, because the dictionary holds strings, numbers and an
    // array. The failure does not end the unarchiver, which decodes $0 on the next call.
    EXPECT_THROW(unarchiver.decodeObjectOfClass("NSDictionary", "$0"), ArchiveError);
    const auto value =
        unarchiver.decodeObjectOfClasses({"NSDictionary", "NSArray", "NSString", "NSNumber"}, "$0");
    EXPECT_EQ(value.asDictionary()->size(), 3u);
    // The value must be of one of the named classes.
    EXPECT_THROW(unarchiver.decodeObjectOfClasses({"NSArray", "NSString", "NSNumber"}, "$0"),
                 ArchiveError);
}

// The factory asks for title as NSData while the fixture stores a string. The reason names the
// key, the owning class, the found class and the expected class.
TEST(KeyedUnarchiverSecureDecoding, ObjectOfTheWrongClassFailsTheFactory) {
    DecoderRegistry registry;
    registry.add("crap.Foo", [](KeyedUnarchiver& coder) {
        coder.decodeObjectOfClass("NSData", "title");
        return std::make_shared<RecordObject>("crap.Foo");
    });
    const std::string reason =
        failureReason(readFixture("complex-custom-class.bplist"),
                      withClasses(foundationClasses(), {"crap.Foo"}), registry);
    EXPECT_NE(reason.find("key 'title' of 'crap.Foo' is of class 'NSString', expected NSData"),
              std::string::npos)
        << reason;
}

// Three ways a factory can fail. failWithReason passes its text through unchanged; a null result
// gets a generic reason; any other exception gets the generic reason with its message appended.
TEST(KeyedUnarchiverSecureDecoding, FactoryFailuresBecomeArchiveErrors) {
    const Bytes foo = readFixture("complex-custom-class.bplist");
    const auto allowed = withClasses(foundationClasses(), {"crap.Foo"});
    struct Case {
        const char* name;
        DecoderRegistry::Factory factory;
        const char* reason;
    };
    const Case cases[] = {
        {"failWithReason",
         [](KeyedUnarchiver& coder) -> std::shared_ptr<ArchivableObject> {
             coder.failWithReason("no title");
         },
         "no title"},
        {"null result", [](KeyedUnarchiver&) { return std::shared_ptr<ArchivableObject>(); },
         "decoding an object of class 'crap.Foo' failed"},
        {"other exception",
         [](KeyedUnarchiver&) -> std::shared_ptr<ArchivableObject> {
             throw std::invalid_argument("bad digits");
         },
         "decoding an object of class 'crap.Foo' failed: bad digits"},
    };
    // A fresh registry per case, so each factory is the only one registered for crap.Foo.
    for (const auto& c : cases) {
        DecoderRegistry registry;
        registry.add("crap.Foo", c.factory);
        EXPECT_EQ(failureReason(foo, allowed, registry), c.reason) << c.name;
    }
}

// $objects in an order no archiver of ours writes: classes first, the root last.
TEST(KeyedUnarchiverLayout, ObjectsMayStandInAnyOrder) {
    // Entries: 0 is $null, 1 the class, 2 "b", 3 the root array, 4 "a". The array refers both
    // forward (4) and backward (2), and the root sits in the middle.
    const Bytes bytes = handmadeArchive(
        {plistString("$null"), classDictionary({"NSArray", "NSObject"}), plistString("b"),
         PropertyListValue{PropertyListValue::Dictionary{
             {"$class", uid(1)},
             {"NS.objects", PropertyListValue{PropertyListValue::Array{uid(4), uid(2), uid(4)}}},
         }},
         plistString("a")},
        {{"root", uid(3)}});
    const ArchiveValue root = unarchive(bytes, foundationClasses(), DecoderRegistry{});
    EXPECT_EQ(root, ArchiveValue(Array{ArchiveValue("a"), ArchiveValue("b"), ArchiveValue("a")}));
    // An object referenced twice is decoded once.
    EXPECT_EQ(root.asArray()->at(0).storageIdentity(), root.asArray()->at(2).storageIdentity());
}

// A missing root key and a root UID of 0 both decode to null. A root that is not a UID at all is
// an error.
TEST(KeyedUnarchiverLayout, MissingOrNilRootIsNull) {
    const PropertyListValue::Array objects{plistString("$null"), plistString("x")};
    EXPECT_TRUE(unarchive(handmadeArchive(objects, {{"other", uid(1)}}), foundationClasses(),
                          DecoderRegistry{})
                    .isNull());
    EXPECT_TRUE(unarchive(handmadeArchive(objects, {{"root", uid(0)}}), foundationClasses(),
                          DecoderRegistry{})
                    .isNull());
    EXPECT_EQ(failureReason(handmadeArchive(objects, {{"root", plistString("x")}}),
                            foundationClasses(), DecoderRegistry{}),
              "the value for key 'root' is a string, not an object reference");
}

TEST(KeyedUnarchiverLayout, RejectsMalformedObjects) {
    // Builds an NSArray object whose $class refers to entry 1, with the given NS.objects value, so
    // each case can break one part.
    const auto array = [](PropertyListValue elements) {
        return PropertyListValue{
            PropertyListValue::Dictionary{{"$class", uid(1)}, {"NS.objects", elements}}};
    };
    const PropertyListValue arrayClass = classDictionary({"NSArray", "NSObject"});
    struct Case {
        const char* name;
        PropertyListValue::Array objects;
        const char* reason;
    };
    // Every case puts the object under test at index 2, because the root always refers to uid 2.
    const Case cases[] = {
        {"nil element",
         {plistString("$null"), arrayClass,
          array(PropertyListValue{PropertyListValue::Array{uid(0)}})},
         "an array element is nil"},
        {"inline element",
         {plistString("$null"), arrayClass,
          array(PropertyListValue{PropertyListValue::Array{plistInteger(3)}})},
         "an array element is an integer, not an object reference"},
        {"NS.objects not an array",
         {plistString("$null"), arrayClass, array(plistString("x"))},
         "'NSArray' object 2 lacks a valid NS.objects"},
        {"$class not a reference",
         {plistString("$null"), arrayClass,
          PropertyListValue{PropertyListValue::Dictionary{{"$class", plistInteger(1)}}}},
         "the $class of object 2 is not a reference"},
        {"$class names no class dictionary",
         {plistString("$null"), plistString("NSArray"),
          PropertyListValue{PropertyListValue::Dictionary{{"$class", uid(1)}}}},
         "a $class reference (1) does not name a class dictionary"},
        {"bare array in $objects",
         {plistString("$null"), plistString("x"), PropertyListValue{PropertyListValue::Array{}}},
         "object 2 is an array, not an archived object"},
        {"short UUID",
         {plistString("$null"), classDictionary({"NSUUID", "NSObject"}),
          PropertyListValue{PropertyListValue::Dictionary{
              {"$class", uid(1)}, {"NS.uuidbytes", PropertyListValue{bytesFromString("short")}}}}},
         "NSUUID object 2 does not hold 16 bytes"},
        {"dictionary with a number key",
         {plistString("$null"), classDictionary({"NSDictionary", "NSObject"}),
          PropertyListValue{PropertyListValue::Dictionary{
              {"$class", uid(1)},
              {"NS.keys", PropertyListValue{PropertyListValue::Array{uid(3)}}},
              {"NS.objects", PropertyListValue{PropertyListValue::Array{uid(3)}}}}},
          plistInteger(7)},
         "a dictionary key is of class 'NSNumber'; only string keys are supported"},
    };
    // Exact reasons are compared, so the wording in each row must match the reader's message.
    for (const auto& c : cases) {
        const Bytes bytes = handmadeArchive(c.objects, {{"root", uid(2)}});
        EXPECT_EQ(failureReason(bytes, foundationClasses(), DecoderRegistry{}), c.reason) << c.name;
    }
}

TEST(KeyedUnarchiverLayout, RejectsWhatIsNotAKeyedArchive) {
    // Writes a top-level dictionary straight to a binary plist, so each case can break one header
    // rule while the others stay valid.
    const auto archive = [](PropertyListValue::Dictionary top) {
        return BinaryPropertyListWriter::write(PropertyListValue{std::move(top)});
    };
    PropertyListValue::Array objects{plistString("$null")};
    PropertyListValue::Dictionary root{{"root", uid(0)}};
    const PropertyListValue topDict{root};
    const PropertyListValue objectsArray{objects};
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    // The cases are, in turn: a non-dictionary top level, the wrong $archiver, an unsupported
    // $version and a missing $objects.
    const Case cases[] = {
        {"not a dictionary", BinaryPropertyListWriter::write(objectsArray),
         "not a keyed archive: the top level is not a dictionary"},
        {"other archiver",
         archive({{"$version", plistInteger(100000)},
                  {"$archiver", plistString("Other")},
                  {"$top", topDict},
                  {"$objects", objectsArray}}),
         "not a keyed archive: $archiver is not NSKeyedArchiver"},
        {"other version",
         archive({{"$version", plistInteger(99999)},
                  {"$archiver", plistString("NSKeyedArchiver")},
                  {"$top", topDict},
                  {"$objects", objectsArray}}),
         "unsupported keyed archive version 99999"},
        {"no $objects",
         archive({{"$version", plistInteger(100000)},
                  {"$archiver", plistString("NSKeyedArchiver")},
                  {"$top", topDict}}),
         "not a keyed archive: $objects is missing or not an array"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureReason(c.bytes, foundationClasses(), DecoderRegistry{}), c.reason)
            << c.name;
    }
}

// A custom object whose fields exercise the inline and object forms of numbers.
TEST(KeyedUnarchiverValues, IntegersKeepTheirSignednessAndKind) {
    constexpr std::uint64_t uint64Max = std::numeric_limits<std::uint64_t>::max();
    // Object 1 uses class T through uid 2. Its inline fields cover a negative integer, an unsigned
    // maximum, a boolean and a real; entries 3 to 5 hold a string, an unsigned maximum and -1 as
    // separate objects.
    const Bytes bytes = handmadeArchive(
        {plistString("$null"),
         PropertyListValue{PropertyListValue::Dictionary{
             {"$class", uid(2)},
             {"negative", plistInteger(-1)},
             {"huge", PropertyListValue{PropertyListValue::Unsigned{uint64Max}}},
             {"flag", PropertyListValue{true}},
             {"ratio", PropertyListValue{2.5}},
             {"text", uid(3)},
             {"counterMax", uid(4)},
             {"counterNegative", uid(5)},
         }},
         classDictionary({"T", "NSObject"}), plistString("words"),
         PropertyListValue{PropertyListValue::Unsigned{uint64Max}}, plistInteger(-1)});
    bool ran = false;
    DecoderRegistry registry;
    // decodeInteger accepts a boolean as 1 and a missing key as 0, but refuses a value above the
    // int64 range, a real, and a reference. decodeObject refuses inline values. decodeDouble
    // widens the unsigned maximum to its nearest double. $class is not visible as a key.
    registry.add("T", [&](KeyedUnarchiver& coder) {
        ran = true;
        EXPECT_EQ(coder.currentClassName(), "T");
        EXPECT_EQ(coder.decodeInteger("negative"), -1);
        EXPECT_EQ(coder.decodeInteger("flag"), 1);
        EXPECT_EQ(coder.decodeInteger("missing"), 0);
        EXPECT_FALSE(coder.containsValueForKey("missing"));
        EXPECT_FALSE(coder.containsValueForKey("$class"));
        EXPECT_THROW(coder.decodeInteger("huge"), ArchiveError);    // above the signed range
        EXPECT_THROW(coder.decodeInteger("ratio"), ArchiveError);   // a real
        EXPECT_THROW(coder.decodeInteger("text"), ArchiveError);    // an object reference
        EXPECT_THROW(coder.decodeObject("negative"), ArchiveError); // inline, not an object
        EXPECT_DOUBLE_EQ(coder.decodeDouble("ratio"), 2.5);
        EXPECT_DOUBLE_EQ(coder.decodeDouble("huge"), 18446744073709551615.0);
        EXPECT_TRUE(coder.decodeBool("flag"));
        EXPECT_FALSE(coder.decodeBool("missing"));

        // Numbers held by reference keep their kind: the unsigned maximum stays UInt64, and -1
        // stays signed. An absent key gives null.
        const auto counterMax = coder.decodeObjectOfClass("NSNumber", "counterMax");
        EXPECT_EQ(counterMax.asNumber()->kind(), ArchiveNumber::Kind::UInt64);
        EXPECT_EQ(counterMax.asNumber()->uint64Value(), uint64Max);
        const auto counterNegative = coder.decodeObjectOfClass("NSNumber", "counterNegative");
        EXPECT_EQ(counterNegative.asNumber()->int64Value(), -1);
        EXPECT_EQ(counterNegative.asNumber()->uint64Value(), std::nullopt);
        EXPECT_TRUE(coder.decodeObjectOfClass("NSNumber", "absent").isNull());
        return std::make_shared<RecordObject>("T");
    });
    EXPECT_TRUE(unarchive(bytes, withClasses(foundationClasses(), {"T"}), registry).asObject());
    // Checks that the factory body ran, since its expectations would otherwise never be checked.
    EXPECT_TRUE(ran);
}

// A chain of arrays, each holding the next, ending in a string.
Bytes nestedArrays(std::size_t arrays) {
    PropertyListValue::Array objects{plistString("$null"),
                                     classDictionary({"NSArray", "NSObject"})};
    for (std::size_t i = 0; i < arrays; ++i) {
        objects.push_back(PropertyListValue{PropertyListValue::Dictionary{
            {"$class", uid(1)},
            {"NS.objects", PropertyListValue{PropertyListValue::Array{uid(objects.size() + 1)}}}}});
    }
    objects.push_back(plistString("leaf"));
    return handmadeArchive(std::move(objects), {{"root", uid(2)}});
}

TEST(KeyedUnarchiverLimits, ObjectNestingStopsAtTheDepthLimit) {
    // 63 arrays and the string make 64 levels.
    EXPECT_NO_THROW(unarchive(nestedArrays(63), foundationClasses(), DecoderRegistry{}));
    // 64 arrays and the leaf make 65 levels, one past the limit. 5000 arrays fail with the same
    // reason, which shows the walk stops at the limit.
    EXPECT_EQ(failureReason(nestedArrays(64), foundationClasses(), DecoderRegistry{}),
              "objects nest deeper than 64 levels");
    EXPECT_EQ(failureReason(nestedArrays(5000), foundationClasses(), DecoderRegistry{}),
              "objects nest deeper than 64 levels");
}

TEST(KeyedUnarchiverLimits, SharedObjectsCannotExpandWithoutBound) {
    // Each array holds the next one twice: 2^40 paths through 40 objects.
    PropertyListValue::Array objects{plistString("$null"),
                                     classDictionary({"NSArray", "NSObject"})};
    // 40 small objects, but each array lists the next one twice. The expanded value would double
    // at every level and pass the 1048576-node limit after about 20 levels, even though shared
    // objects are decoded once.
    for (std::uint64_t i = 0; i < 40; ++i) {
        const std::uint64_t next = objects.size() + 1;
        objects.push_back(PropertyListValue{PropertyListValue::Dictionary{
            {"$class", uid(1)},
            {"NS.objects", PropertyListValue{PropertyListValue::Array{uid(next), uid(next)}}}}});
    }
    objects.push_back(plistString("leaf"));
    const Bytes bytes = handmadeArchive(std::move(objects), {{"root", uid(2)}});
    EXPECT_EQ(failureReason(bytes, foundationClasses(), DecoderRegistry{}),
              "a decoded value expands to more than 1048576 nodes");
}

// The factory decodes the 10-byte string 100 times, about 1000 bytes handed out, so bytes are
// counted per decode call, not per stored object. A 500-byte limit fails and 2000 passes.
TEST(KeyedUnarchiverLimits, BytesHandedToFactoriesAreBounded) {
    const Bytes bytes = handmadeArchive(
        {plistString("$null"),
         PropertyListValue{PropertyListValue::Dictionary{{"$class", uid(2)}, {"s", uid(3)}}},
         classDictionary({"T", "NSObject"}), plistString("0123456789")});
    DecoderRegistry registry;
    registry.add("T", [](KeyedUnarchiver& coder) {
        for (int i = 0; i < 100; ++i) {
            coder.decodeObject("s");
        }
        return std::make_shared<RecordObject>("T");
    });
    ArchiveLimits limits;
    limits.maxDecodedBytes = 500;
    EXPECT_EQ(failureReason(bytes, withClasses(foundationClasses(), {"T"}), registry, limits),
              "decoding hands out more than 500 bytes of strings and data");
    limits.maxDecodedBytes = 2000;
    EXPECT_NO_THROW(unarchive(bytes, withClasses(foundationClasses(), {"T"}), registry, limits));
}

} // namespace
} // namespace kesh::test
