/*
 * Shared helpers for the keyed-archive tests: reading fixture files, the sets of allowed class
 * names, two archivable classes, decoder registries, and builders for property lists that no
 * archiver would produce. Decoding takes a ClassNameSet and a DecoderRegistry. The registry maps a
 * class name to a factory that reads keyed fields from the KeyedUnarchiver, and encoding goes back
 * through each class's encodeWithCoder. RecordObject keeps whatever fields a factory read, and
 * TestToken mirrors the keys and value kinds of the synced token list.
 */
#pragma once

#include "platform/archive/ArchivableObject.h"
#include "platform/archive/ArchiveClassNames.h"
#include "platform/archive/ArchiveValue.h"
#include "platform/archive/DecoderRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/archive/PropertyListValue.h"
#include "platform/memory/Bytes.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kesh::test {

inline Bytes readFixture(const std::string& name) {
    // If the fixture cannot be opened, the stream reads nothing and the result is empty Bytes
    // rather than an error.
    std::ifstream in(std::string(KESH_FIXTURES_DIR) + "/keyed-archives/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The Foundation classes the archive helpers always allow.
inline ClassNameSet foundationClasses() {
    return {"NSArray",  "NSDictionary", "NSSet",   "NSOrderedSet", "NSString",
            "NSNumber", "NSValue",      "NSDate",  "NSData",       "NSNull",
            "NSURL",    "NSUUID",       "NSError", "NSTimeZone"};
}

inline ClassNameSet withClasses(ClassNameSet names, std::initializer_list<std::string> more) {
    // The set is taken by value, so the caller's set stays unchanged and the extended copy is
    // returned.
    names.insert(more.begin(), more.end());
    return names;
}

// A custom object that keeps whatever fields its factory read, and writes them back.
class RecordObject : public ArchivableObject {
public:
    RecordObject(std::string className, std::vector<std::string> hierarchy = {})
        : m_className(std::move(className))
        , m_hierarchy(std::move(hierarchy)) {}

    std::string archiveClassName() const override { return m_className; }
    std::vector<std::string> archiveClassHierarchy() const override {
        // An empty hierarchy falls back to the base class's default.
        return m_hierarchy.empty() ? ArchivableObject::archiveClassHierarchy() : m_hierarchy;
    }
    void encodeWithCoder(KeyedArchiver& coder) const override {
        // Objects are written first, then integers, then Booleans. Within each group the keys go
        // in std::map order, so the output does not depend on insertion order.
        for (const auto& [key, value] : objects) {
            coder.encodeObject(value, key);
        }
        for (const auto& [key, value] : integers) {
            coder.encodeInteger(value, key);
        }
        for (const auto& [key, value] : booleans) {
            coder.encodeBool(value, key);
        }
    }

    // These public maps are filled by the registry factories and written back by encodeWithCoder.
    std::map<std::string, ArchiveValue> objects;
    std::map<std::string, std::int64_t> integers;
    std::map<std::string, bool> booleans;

private:
    std::string m_className;
    std::vector<std::string> m_hierarchy;
};

// A token class with the keys and value kinds of the synced token list, to show that the coder
// interfaces carry what the real token class needs.
class TestToken : public ArchivableObject {
public:
    static constexpr const char* className = "varnokCommon.OTPToken";

    std::string archiveClassName() const override { return className; }
    // Optional fields are encoded only when present, so an absent field comes back from decode as
    // a missing key rather than an empty value. The counter goes in as an unsigned object so that
    // values above the int64 maximum survive.
    void encodeWithCoder(KeyedArchiver& coder) const override {
        coder.encodeObject(secret, "secret");
        if (issuer) {
            coder.encodeObject(*issuer, "issuer");
        }
        if (accountName) {
            coder.encodeObject(*accountName, "accountName");
        }
        coder.encodeInteger(numDigits, "numDigits");
        coder.encodeObject(algorithm, "algorithm");
        coder.encodeObject(uniqueID, "uniqueID");
        coder.encodeObject(type, "type");
        if (period) {
            coder.encodeInteger(*period, "period");
        }
        if (counter) {
            coder.encodeObject(ArchiveValue::unsignedInteger(*counter), "counter");
        }
        if (accentColor) {
            coder.encodeObject(*accentColor, "accentColor");
        }
    }

    static std::shared_ptr<ArchivableObject> decode(KeyedUnarchiver& coder) {
        auto token = std::make_shared<TestToken>();
        // A missing secret, or one that is not data, fails the decode with a reason.
        const auto secret = coder.decodeObjectOfClass(archive_class::data, "secret");
        if (!secret.asData()) {
            coder.failWithReason("the token has no secret");
        }
        token->secret = *secret.asData();
        token->issuer = optionalString(coder, "issuer");
        token->accountName = optionalString(coder, "accountName");
        token->numDigits = coder.decodeInteger("numDigits");
        token->algorithm = requiredString(coder, "algorithm");
        // A missing uniqueID becomes "fresh" instead of failing, unlike algorithm and type.
        token->uniqueID = optionalString(coder, "uniqueID").value_or("fresh");
        token->type = requiredString(coder, "type");
        // The counter is read only when its key exists, and it must be a number with a uint64
        // value. A negative number or a non-number fails the decode.
        if (coder.containsValueForKey("counter")) {
            const auto counter = coder.decodeObjectOfClass(archive_class::number, "counter");
            const auto value =
                counter.asNumber() ? counter.asNumber()->uint64Value() : std::nullopt;
            if (!value) {
                coder.failWithReason("the counter is not an unsigned integer");
            }
            token->counter = value;
        }
        // The period is read only when present, so a token without one keeps nullopt rather than
        // 0.
        if (coder.containsValueForKey("period")) {
            token->period = coder.decodeInteger("period");
        }
        token->accentColor = optionalString(coder, "accentColor");
        return token;
    }

    Bytes secret;
    std::optional<std::string> issuer;
    std::optional<std::string> accountName;
    // These defaults apply to tokens built in code; numDigits, algorithm and type are always
    // overwritten by decode.
    std::int64_t numDigits = 6;
    std::string algorithm = "SHA1";
    std::string uniqueID;
    std::string type = "totp";
    std::optional<std::int64_t> period;
    std::optional<std::uint64_t> counter;
    std::optional<std::string> accentColor;

private:
    // A missing key or a value that is not a string gives nullopt.
    static std::optional<std::string> optionalString(KeyedUnarchiver& coder, const char* key) {
        const auto value = coder.decodeObjectOfClass(archive_class::string, key);
        return value.asString() ? std::optional<std::string>(*value.asString()) : std::nullopt;
    }
    static std::string requiredString(KeyedUnarchiver& coder, const char* key) {
        auto value = optionalString(coder, key);
        if (!value) {
            coder.failWithReason(std::string("the token has no ") + key);
        }
        return *value;
    }
};

// What the synced payload allows: the helpers' classes plus the token class.
inline ClassNameSet payloadClasses() {
    // NSArray, NSNumber and NSValue are already in foundationClasses, so the only class this adds
    // is the token class.
    return withClasses(foundationClasses(),
                       {"NSArray", TestToken::className, "NSNumber", "NSValue"});
}

inline DecoderRegistry tokenRegistry() {
    DecoderRegistry registry;
    registry.add(TestToken::className, &TestToken::decode);
    return registry;
}

// crap.Foo of the fixtures: title, count, active, categories, metadata, recursive.
inline DecoderRegistry fixtureRegistry() {
    DecoderRegistry registry;
    // The factory allows "recursive" to be another crap.Foo, so nested fixtures decode through
    // this same factory.
    registry.add("crap.Foo", [](KeyedUnarchiver& coder) {
        auto foo = std::make_shared<RecordObject>("crap.Foo");
        foo->objects["title"] = coder.decodeObjectOfClass("NSString", "title");
        foo->objects["categories"] = coder.decodeObjectOfClass("NSArray", "categories");
        foo->objects["metadata"] = coder.decodeObjectOfClass("NSDictionary", "metadata");
        foo->objects["recursive"] = coder.decodeObjectOfClass("crap.Foo", "recursive");
        foo->integers["count"] = coder.decodeInteger("count");
        foo->booleans["active"] = coder.decodeBool("active");
        return foo;
    });
    registry.add("XCActivityRecord", [](KeyedUnarchiver& coder) {
        auto record = std::make_shared<RecordObject>("XCActivityRecord");
        record->objects["title"] = coder.decodeObjectOfClass("NSString", "title");
        record->objects["activityType"] = coder.decodeObjectOfClass("NSString", "activityType");
        record->objects["uuid"] = coder.decodeObjectOfClass("NSUUID", "uuid");
        record->objects["start"] = coder.decodeObjectOfClass("NSDate", "start");
        record->objects["finish"] = coder.decodeObjectOfClass("NSDate", "finish");
        record->objects["attachments"] = coder.decodeObjectOfClass("NSArray", "attachments");
        // "hasFinish" records whether the finish key was present at all, separately from its
        // decoded value.
        record->booleans["hasFinish"] = coder.containsValueForKey("finish");
        return record;
    });
    return registry;
}

// A keyed archive laid out by hand, written with the binary writer: for archives that the
// archiver would never produce (objects out of order, broken references, hostile shapes).
inline PropertyListValue uid(std::uint64_t value) {
    // Uid values are the object references that $top and the $objects entries use.
    return PropertyListValue{PropertyListValue::Uid{value}};
}
inline PropertyListValue plistString(std::string text) {
    return PropertyListValue{std::move(text)};
}
inline PropertyListValue plistInteger(std::int64_t value) {
    return PropertyListValue{value};
}
// The list must not be empty because front() is read. The first name becomes $classname, and the
// whole list becomes $classes.
inline PropertyListValue classDictionary(std::vector<std::string> classes) {
    PropertyListValue::Array names;
    for (const auto& name : classes) {
        names.push_back(plistString(name));
    }
    return PropertyListValue{PropertyListValue::Dictionary{
        {"$classname", plistString(classes.front())},
        {"$classes", PropertyListValue{std::move(names)}},
    }};
}
// The default top dictionary points root at index 1 of $objects.
Bytes handmadeArchive(PropertyListValue::Array objects,
                      PropertyListValue::Dictionary top = {{"root", uid(1)}});

// A binary property list assembled object by object, for shapes no writer produces.
class RawPlist {
public:
    // Each object reference is written in refSize bytes, 4 by default. A smaller size lets tests
    // build references that are too narrow.
    explicit RawPlist(unsigned refSize = 4)
        : m_refSize(refSize) {}

    // The returned index is the reference that array, dictionary and build expect, so objects must
    // be added before anything refers to them.
    std::uint64_t add(std::vector<std::uint8_t> encoded) {
        m_objects.push_back(std::move(encoded));
        return m_objects.size() - 1;
    }
    std::vector<std::uint8_t> array(const std::vector<std::uint64_t>& refs) const;
    std::vector<std::uint8_t> dictionary(const std::vector<std::uint64_t>& keys,
                                         const std::vector<std::uint64_t>& values) const;
    static std::vector<std::uint8_t> ascii(const std::string& text);

    // The top object is given as an index into the added objects, by default the first one added.
    Bytes build(std::uint64_t top = 0) const;

private:
    void appendRef(std::vector<std::uint8_t>& out, std::uint64_t ref) const;

    unsigned m_refSize;
    std::vector<std::vector<std::uint8_t>> m_objects;
};

} // namespace kesh::test
