/*
 * Checks the keyed-archive writer in two ways: it parses the binary output with libplist and walks
 * the $top and $objects layout through UID references, and it reads the output back through
 * unarchive using the test token decoders. The tests cover the layout of a token list, the value
 * kinds that token decoding insists on, a round trip of every value kind, shared storage written
 * once, inputs the writer refuses with exact reasons, and the archiver's single-use rules. The two
 * token builders between them set or leave unset the optional fields that the round trip then
 * checks.
 */
#include "ArchiveTestSupport.h"
#include "platform/archive/ArchiveError.h"
#include "platform/archive/KeyedArchive.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <plist/plist.h>

namespace kesh::test {
namespace {

using Array = ArchiveValue::Array;
using Dictionary = ArchiveValue::Dictionary;

// Used as the HOTP counter so the writer has to emit a value above the signed 64-bit range.
constexpr std::uint64_t uint64Max = std::numeric_limits<std::uint64_t>::max();

// Fills every field the tests read except period, so the layout test can expect the period key to
// be absent. The counter at the unsigned maximum forces the widest integer form.
std::shared_ptr<TestToken> hotpToken() {
    auto token = std::make_shared<TestToken>();
    token->secret = bytesFromString("12345678901234567890");
    token->issuer = "Example";
    token->accountName = "alice@example.org";
    token->numDigits = 8;
    token->algorithm = "SHA256";
    token->uniqueID = "2F0F3B5C-6B64-4A7B-9C53-0A1D5E8F7A11";
    token->type = "hotp";
    token->counter = uint64Max;
    token->accentColor = "FF0000FF";
    return token;
}

// Sets only secret, uniqueID and a negative period, so the round trip can check that the other
// optionals come back as nullopt and that a signed value survives.
std::shared_ptr<TestToken> totpToken() {
    auto token = std::make_shared<TestToken>();
    token->secret = bytesFromString("secret");
    token->uniqueID = "8D1C5E2A-0000-4000-8000-000000000001";
    token->period = -30;
    return token;
}

// Owns a libplist tree parsed from binary plist bytes and frees it in the destructor. Copying is
// deleted so the tree is freed exactly once. root starts as nullptr, which is why tests check it
// with ASSERT_TRUE before walking it.
struct ParsedPlist {
    explicit ParsedPlist(const Bytes& bytes) {
        // plist_from_bin takes a 32-bit length, so the size is narrowed; test archives stay far
        // below that bound.
        plist_from_bin(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::uint32_t>(bytes.size()), &root);
    }
    ~ParsedPlist() { plist_free(root); }
    ParsedPlist(const ParsedPlist&) = delete;
    ParsedPlist& operator=(const ParsedPlist&) = delete;
    plist_t root = nullptr;
};

// Returns readable placeholder text instead of failing when the node is not a string, so a
// mismatched EXPECT_EQ prints something useful.
std::string stringOf(plist_t node) {
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text ? std::string(text, length) : std::string("<not a string>");
}

// A wrong node type is a non-fatal expectation failure, and the value then stays 0. Index 0
// resolves to the $null entry, so the caller still gets a node to inspect.
std::uint64_t uidOf(plist_t node) {
    EXPECT_EQ(plist_get_node_type(node), PLIST_UID);
    std::uint64_t value = 0;
    plist_get_uid_val(node, &value);
    return value;
}

TEST(KeyedArchiver, WritesTheKeyedArchiveLayout) {
    const Bytes bytes = archivedDataWithRootObject(ArchiveValue(Array{hotpToken()}));
    const ParsedPlist parsed(bytes);
    ASSERT_TRUE(parsed.root);
    const plist_t root = parsed.root;
    // The header must name the archiver and carry version 100000; the unarchiver tests reject any
    // other values.
    EXPECT_EQ(stringOf(plist_dict_get_item(root, "$archiver")), "NSKeyedArchiver");
    std::uint64_t version = 0;
    plist_get_uint_val(plist_dict_get_item(root, "$version"), &version);
    EXPECT_EQ(version, 100000u);
    const plist_t objects = plist_dict_get_item(root, "$objects");
    // Entry 0 of $objects is the "$null" marker, so a UID of 0 means nil.
    EXPECT_EQ(stringOf(plist_array_get_item(objects, 0)), "$null");
    // Follows a UID reference to its entry in $objects, which is how every object in the archive
    // is reached.
    const auto object = [&](plist_t ref) {
        return plist_array_get_item(objects, static_cast<std::uint32_t>(uidOf(ref)));
    };

    // The path runs from $top.root to the array's dictionary, and from its $class reference to the
    // class dictionary holding $classname.
    const plist_t array = object(plist_dict_get_item(plist_dict_get_item(root, "$top"), "root"));
    const plist_t arrayClass = object(plist_dict_get_item(array, "$class"));
    EXPECT_EQ(stringOf(plist_dict_get_item(arrayClass, "$classname")), "NSArray");
    const plist_t token = object(plist_array_get_item(plist_dict_get_item(array, "NS.objects"), 0));
    const plist_t tokenClass = object(plist_dict_get_item(token, "$class"));
    EXPECT_EQ(stringOf(plist_dict_get_item(tokenClass, "$classname")), "varnokCommon.OTPToken");
    // $classes lists the class chain from the token's own class up to NSObject, two entries here.
    const plist_t classes = plist_dict_get_item(tokenClass, "$classes");
    ASSERT_EQ(plist_array_get_size(classes), 2u);
    EXPECT_EQ(stringOf(plist_array_get_item(classes, 0)), "varnokCommon.OTPToken");
    EXPECT_EQ(stringOf(plist_array_get_item(classes, 1)), "NSObject");

    // numDigits inline; strings, data and the counter by reference.
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(token, "numDigits")), PLIST_UINT);
    // Data, strings and the counter are separate $objects entries reached through UIDs, unlike the
    // inline numDigits.
    EXPECT_EQ(plist_get_node_type(object(plist_dict_get_item(token, "secret"))), PLIST_DATA);
    EXPECT_EQ(stringOf(object(plist_dict_get_item(token, "algorithm"))), "SHA256");
    EXPECT_EQ(plist_get_node_type(object(plist_dict_get_item(token, "counter"))), PLIST_UINT);
    // An unset optional is left out entirely rather than written as a reference to $null.
    EXPECT_EQ(plist_dict_get_item(token, "period"), nullptr);
    // The counter is a 16-byte integer.
    const std::uint8_t wide[] = {0x14, 0,    0,    0,    0,    0,    0,    0,   0,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Searches the raw output for the exact byte sequence, since libplist alone does not show how
    // wide the integer was written.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), std::begin(wide), std::end(wide)),
              bytes.end());
}

TEST(KeyedArchiver, TokenListRoundTrips) {
    const auto hotp = hotpToken();
    const auto totp = totpToken();
    const Bytes bytes = archivedDataWithRootObject(ArchiveValue(Array{hotp, totp}));
    // payloadClasses and tokenRegistry allow the token class and map it back to TestToken, so each
    // element should come back as that type.
    const ArchiveValue root = unarchive(bytes, payloadClasses(), tokenRegistry());
    ASSERT_EQ(root.asArray()->size(), 2u);

    // objectAs yields null when the element is not a TestToken, hence the fatal assert before any
    // field is read.
    const auto first = root.asArray()->at(0).objectAs<TestToken>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->secret, hotp->secret);
    EXPECT_EQ(first->issuer, "Example");
    EXPECT_EQ(first->accountName, "alice@example.org");
    EXPECT_EQ(first->numDigits, 8);
    EXPECT_EQ(first->algorithm, "SHA256");
    EXPECT_EQ(first->uniqueID, hotp->uniqueID);
    EXPECT_EQ(first->type, "hotp");
    EXPECT_EQ(first->counter, uint64Max);
    EXPECT_EQ(first->period, std::nullopt);
    EXPECT_EQ(first->accentColor, "FF0000FF");

    // The sparse token checks the other direction: fields that were never set must read back as
    // nullopt, not as defaults.
    const auto second = root.asArray()->at(1).objectAs<TestToken>();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->issuer, std::nullopt);
    EXPECT_EQ(second->accountName, std::nullopt);
    EXPECT_EQ(second->period, -30);
    EXPECT_EQ(second->counter, std::nullopt);
    EXPECT_EQ(second->accentColor, std::nullopt);
}

TEST(KeyedArchiver, TokenDecodingEnforcesItsValueKinds) {
    // Builds a raw RecordObject under the token's class name with secret, algorithm and type,
    // which the decoder accepts (the unsigned-counter case shows this), then overrides one key so
    // that a single field carries the value under test.
    const auto tokenWith = [](const char* key, ArchiveValue value) {
        auto token = std::make_shared<RecordObject>(TestToken::className);
        token->objects = {{"secret", ArchiveValue(bytesFromString("s"))},
                          {"algorithm", ArchiveValue("SHA1")},
                          {"type", ArchiveValue("totp")}};
        token->objects[key] = std::move(value);
        return archivedDataWithRootObject(ArchiveValue(Array{token}));
    };
    EXPECT_NO_THROW(unarchive(tokenWith("counter", ArchiveValue::unsignedInteger(5)),
                              payloadClasses(), tokenRegistry()));
    // Keys are stored as ArchiveValue strings so that each row is a pair of one type. Each row
    // plants a kind the decoder must refuse: counter as text, as a negative signed integer or as a
    // real; secret as text; issuer as data; type as null.
    const ArchiveValue wrong[][2] = {
        {"counter", ArchiveValue("5")},
        {"counter", ArchiveValue::integer(-5)},
        {"counter", ArchiveValue::real(5.0)},
        {"secret", ArchiveValue("not data")},
        {"issuer", ArchiveValue(bytesFromString("not a string"))},
        {"type", ArchiveValue()},
    };
    // The streamed key names the failing row, because the loop body is identical for every case.
    for (const auto& [key, value] : wrong) {
        EXPECT_THROW(
            unarchive(tokenWith(key.asString()->c_str(), value), payloadClasses(), tokenRegistry()),
            ArchiveError)
            << *key.asString();
    }
}

TEST(KeyedArchiver, EveryValueKindRoundTrips) {
    // A three-level class chain checks that $classes keeps the whole hierarchy through encoding.
    auto record = std::make_shared<RecordObject>(
        "Record", std::vector<std::string>{"Record", "Base", "NSObject"});
    // The objects cover null, non-ASCII UTF-8, the empty string, and an embedded NUL. The explicit
    // length 3 stops the literal from ending at the \0.
    record->objects = {{"nothing", ArchiveValue()},
                       {"text", ArchiveValue("Grüße 🔑")},
                       {"empty", ArchiveValue("")},
                       {"nul", ArchiveValue(std::string("a\0b", 3))}};
    // The most negative int64 is the signed edge of the inline integer form.
    record->integers = {{"min", std::numeric_limits<std::int64_t>::min()}, {"small", 3}};
    record->booleans = {{"flag", true}};
    // One dictionary holding each value kind: signed, unsigned, real and boolean numbers, a set,
    // data, a UUID, a negative date, nested empty containers and a custom record.
    const ArchiveValue value(Dictionary{
        {"array", Array{ArchiveValue::integer(-1), ArchiveValue::unsignedInteger(uint64Max),
                        ArchiveValue::real(-0.25), ArchiveValue::boolean(false)}},
        {"set", ArchiveValue::set({ArchiveValue("x")})},
        {"data", ArchiveValue(Bytes{0, 1, 2, 255})},
        {"uuid", ArchiveUUID{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}},
        {"date", ArchiveDate{-1.5}},
        {"nested", Dictionary{{"deeper", Array{Array{}}}}},
        {"record", record},
    });
    const Bytes bytes = archivedDataWithRootObject(value);

    DecoderRegistry registry;
    // The decoder rebuilds the record one key at a time through the coder. containsValueForKey
    // being true for "nothing" shows that a null object is still recorded as present under its
    // key.
    registry.add("Record", [](KeyedUnarchiver& coder) {
        auto copy = std::make_shared<RecordObject>("Record");
        for (const char* key : {"nothing", "text", "empty", "nul"}) {
            copy->objects[key] = coder.decodeObject(key);
        }
        EXPECT_TRUE(coder.containsValueForKey("nothing"));
        for (const char* key : {"min", "small"}) {
            copy->integers[key] = coder.decodeInteger(key);
        }
        copy->booleans["flag"] = coder.decodeBool("flag");
        return copy;
    });
    // withClasses adds "Record" to the Foundation set; without it the record's class would be
    // refused.
    const ArchiveValue decoded =
        unarchive(bytes, withClasses(foundationClasses(), {"Record"}), registry);
    // The record is taken out and compared field by field, because the decoded object is a new
    // instance built by the registry. The rest of the dictionary is compared as plain values.
    Dictionary withoutRecord = *decoded.asDictionary();
    const auto copy = withoutRecord.at("record").objectAs<RecordObject>();
    withoutRecord.erase("record");
    Dictionary expected = *value.asDictionary();
    expected.erase("record");
    EXPECT_EQ(ArchiveValue(withoutRecord), ArchiveValue(expected));
    // The unsigned maximum must stay UInt64 and not be folded into a signed or real kind.
    EXPECT_EQ(decoded.asDictionary()->at("array").asArray()->at(1).asNumber()->kind(),
              ArchiveNumber::Kind::UInt64);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->objects, record->objects);
    EXPECT_EQ(copy->integers, record->integers);
    EXPECT_EQ(copy->booleans, record->booleans);
}

TEST(KeyedArchiver, SharedStorageIsWrittenOnceAndDecodedShared) {
    const auto token = totpToken();
    const ArchiveValue text("shared");
    const Bytes bytes = archivedDataWithRootObject(ArchiveValue(Array{token, token, text, text}));
    const ArchiveValue root = unarchive(bytes, payloadClasses(), tokenRegistry());
    const auto& elements = *root.asArray();
    // The same token pointer, archived twice, decodes to one shared object. The same string value
    // decodes to one shared storage.
    EXPECT_EQ(elements[0].asObject(), elements[1].asObject());
    EXPECT_EQ(elements[2].storageIdentity(), elements[3].storageIdentity());

    const ParsedPlist parsed(bytes);
    // $null, the array, its class, one token with its 4 strings, data and class, one "shared".
    EXPECT_EQ(plist_array_get_size(plist_dict_get_item(parsed.root, "$objects")), 10u);
}

// Encodes itself under "me" to build a reference cycle. The self pointer is weak so that the
// object does not own itself.
class SelfReferencing : public ArchivableObject {
public:
    std::string archiveClassName() const override { return "Loop"; }
    void encodeWithCoder(KeyedArchiver& coder) const override {
        coder.encodeObject(self.lock(), "me");
    }
    std::weak_ptr<SelfReferencing> self;
};

// Each case must fail with the exact reason, and the error must name the archive operation. This
// is the writer refusing the same shapes the unarchiver would reject on reading.
TEST(KeyedArchiver, RefusesWhatTheUnarchiverWouldReject) {
    auto loop = std::make_shared<SelfReferencing>();
    loop->self = loop;
    ArchiveValue deep("leaf");
    // 64 array wrappers around the leaf give 65 levels, one past the 64-level limit.
    for (int i = 0; i < 64; ++i) {
        deep = ArchiveValue(Array{deep});
    }
    struct Case {
        const char* name;
        ArchiveValue root;
        const char* reason;
    };
    const Case cases[] = {
        {"cycle", loop, "an object refers to itself (a reference cycle)"},
        {"depth", deep, "objects nest deeper than 64 levels"},
        {"null element", Array{ArchiveValue()}, "an array holds a null value"},
        {"null dictionary value", Dictionary{{"k", ArchiveValue()}},
         "a dictionary holds a null value for the key 'k'"},
        {"bad UTF-8", ArchiveValue("\xFF"), "a string is not valid UTF-8"},
    };
    // A return from archivedDataWithRootObject means the bad input was written, which is reported
    // as a failure for that case.
    for (const auto& c : cases) {
        try {
            archivedDataWithRootObject(c.root);
            ADD_FAILURE() << c.name << " was written";
        } catch (const ArchiveError& error) {
            EXPECT_STREQ(error.name().c_str(), ArchiveError::archiveOperationName);
            EXPECT_EQ(error.reason(), c.reason) << c.name;
        }
    }
    // One level less is fine, and reads back.
    const ArchiveValue shallower = *deep.asArray()->begin();
    EXPECT_EQ(
        unarchive(archivedDataWithRootObject(shallower), foundationClasses(), DecoderRegistry{}),
        shallower);
}

TEST(KeyedArchiver, RefusesReservedKeysAndUseAfterFinishing) {
    KeyedArchiver archiver;
    // $class is one of the keys the archive format uses for its own bookkeeping, so the archiver
    // refuses it as a user key.
    EXPECT_THROW(archiver.encodeInteger(1, "$class"), ArchiveError);
    // A failure ends the archiver's use: the archive would be incomplete.
    EXPECT_THROW(archiver.encodeInteger(1, "fine"), ArchiveError);

    KeyedArchiver finished;
    finished.encodeObject(ArchiveValue("x"), "root");
    finished.encodeObject(ArchiveValue("y"), "root"); // the last value wins
    // finishEncoding seals the archive. The second call throws, while the bytes from the first
    // stay usable.
    const Bytes bytes = finished.finishEncoding();
    EXPECT_THROW(finished.finishEncoding(), ArchiveError);
    EXPECT_EQ(unarchive(bytes, foundationClasses(), DecoderRegistry{}), ArchiveValue("y"));
}

} // namespace
} // namespace kesh::test
