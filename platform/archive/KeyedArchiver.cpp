/*
 * Builds $objects as a vector of property-list values while encode walks an ArchiveValue tree.
 * Containers and custom objects reserve their UID before their contents are written and are filled
 * in afterwards. Shared storage, equal strings and class dictionaries are each written once,
 * through lookup maps. A stack of field dictionaries sends the keyed functions either to $top or
 * to the fields of the custom object whose encodeWithCoder is running. Every public call goes
 * through guarded, so an exception marks the archiver failed. finishEncoding moves $objects and
 * $top into the top-level dictionary that BinaryPropertyListWriter serialises.
 */
#include "platform/archive/KeyedArchiver.h"

#include "platform/archive/ArchivableObject.h"
#include "platform/archive/ArchiveClassNames.h"
#include "platform/archive/ArchiveError.h"
#include "platform/archive/BinaryPropertyListWriter.h"
#include "platform/archive/PropertyListValue.h"

#include <map>
#include <unordered_map>
#include <unordered_set>

namespace kesh {

namespace {

// This must equal the $version that KeyedUnarchiver::load accepts, or the unarchiver rejects the
// archive.
constexpr std::int64_t keyedArchiveVersion = 100000;

[[noreturn]] void fail(std::string reason) {
    throw ArchiveError::archiving(std::move(reason));
}

PropertyListValue uidValue(std::uint64_t uid) {
    return PropertyListValue{PropertyListValue::Uid{uid}};
}

} // namespace

struct KeyedArchiver::Impl {
    using Fields = PropertyListValue::Dictionary;

    // Index 0 holds "$null" so that UID 0 can stand for null, which encode returns for null
    // values. contexts starts at $top, so keyed calls made outside any object land there.
    explicit Impl(std::size_t depthLimit)
        : maxDepth(depthLimit) {
        objects.push_back(PropertyListValue{std::string("$null")});
        contexts.push_back(&top);
    }

    std::size_t maxDepth;
    // The index of each entry is its UID. Containers and custom objects get an empty placeholder
    // here that encodeObject overwrites once their fields are known.
    std::vector<PropertyListValue> objects;
    Fields top;
    // Where the keyed functions write: $top, or the fields of the object being encoded.
    std::vector<Fields*> contexts;
    // Maps a storage address to its UID, so a shared array, data or object given again gets the
    // same UID instead of a second copy.
    std::unordered_map<const void*, std::uint64_t> uidByIdentity;
    // Keeps every value written by identity alive, so that no address is reused by a temporary
    // a custom object creates while encoding and mistaken for an object already written.
    std::vector<ArchiveValue> keepAlive;
    // Addresses of containers and custom objects whose encoding has started but not finished.
    // Meeting one of them again means the value refers to itself.
    std::unordered_set<const void*> inProgress;
    // Deduplicates strings by content, whatever their storage, so equal text from different
    // strings shares one entry.
    std::map<std::string, std::uint64_t, std::less<>> uidByString;
    // Keyed by the whole hierarchy, so two classes with the same name but different superclass
    // lists get separate class dictionaries.
    std::map<std::vector<std::string>, std::uint64_t> uidByClass;
    // The number of containers and custom objects open at once, compared against maxDepth.
    std::size_t depth = 0;
    bool finished = false;
    bool failed = false;

    // Runs before every public operation, so a failed or finished archiver rejects further use
    // instead of appending to an archive it cannot complete.
    void checkUsable() const {
        if (finished) {
            fail("the archiver was used after finishEncoding");
        }
        if (failed) {
            fail("the archiver was used after an encoding failure");
        }
    }

    // A linear scan over the current fields makes a repeated key overwrite the value in its first
    // position. Refusing keys that begin with '$' also keeps a custom object from clashing with
    // the $class entry that encodeObject appends afterwards. An empty key passes this check.
    void set(std::string_view key, PropertyListValue value) {
        if (!key.empty() && key.front() == '$') {
            fail("the key '" + std::string(key) + "' begins with '$', which archives reserve");
        }
        Fields& fields = *contexts.back();
        for (auto& entry : fields) {
            if (entry.key == key) {
                entry.value = std::move(value);
                return;
            }
        }
        fields.push_back({std::string(key), std::move(value)});
    }

    // Runs one public operation; a failure leaves the archive incomplete, so it also ends the
    // archiver's use.
    template <typename Operation>
    void guarded(Operation&& operation) {
        // checkUsable sits outside the try block, so rejecting a finished archiver does not also
        // mark it failed.
        checkUsable();
        try {
            operation();
        } catch (...) {
            // Any exception marks the archiver failed, including one from a custom
            // encodeWithCoder. $objects may still hold an empty placeholder at that point.
            failed = true;
            throw;
        }
    }

    // The UID is the new last index. In a fresh archiver holding only "$null", the first appended
    // value gets UID 1.
    std::uint64_t append(PropertyListValue value) {
        objects.push_back(std::move(value));
        return objects.size() - 1;
    }

    // Both callers pass a non-empty hierarchy, which front() requires. A hierarchy seen before
    // returns its cached UID. Otherwise a class dictionary is appended with $classname set to the
    // first name and $classes set to all the names.
    std::uint64_t classUid(std::vector<std::string> hierarchy) {
        if (const auto found = uidByClass.find(hierarchy); found != uidByClass.end()) {
            return found->second;
        }
        PropertyListValue::Array classes;
        for (const auto& name : hierarchy) {
            classes.push_back(PropertyListValue{name});
        }
        const std::uint64_t uid = append(PropertyListValue{Fields{
            {"$classname", PropertyListValue{hierarchy.front()}},
            {"$classes", PropertyListValue{std::move(classes)}},
        }});
        uidByClass.emplace(std::move(hierarchy), uid);
        return uid;
    }

    // Built-in classes get a two-level hierarchy: the class itself, then archive_class::object.
    std::uint64_t classUid(std::string_view className) {
        return classUid({std::string(className), std::string(archive_class::object)});
    }

    // A null element would encode as UID 0, and the unarchiver's elementUid rejects nil elements,
    // so null elements are refused here.
    PropertyListValue::Array elementUids(const ArchiveValue::Array& elements, const char* what) {
        PropertyListValue::Array uids;
        uids.reserve(elements.size());
        for (const auto& element : elements) {
            if (element.isNull()) {
                fail(std::string(what) + " holds a null value");
            }
            uids.push_back(uidValue(encode(element)));
        }
        return uids;
    }

    // Writes a value into $objects (once per shared storage) and returns its UID.
    std::uint64_t encode(const ArchiveValue& value) {
        // Null needs no entry and does not count toward depth.
        if (value.isNull()) {
            return 0;
        }
        // The check runs for every non-null value, strings and numbers included, so even a leaf
        // fails when maxDepth containers are already open.
        if (depth >= maxDepth) {
            fail("objects nest deeper than " + std::to_string(maxDepth) + " levels");
        }
        const void* identity = value.storageIdentity();
        if (identity) {
            // The cycle check must come before the identity lookup. encodeObject registers an
            // object's UID before encoding its contents, so without this check a self-reference
            // would quietly return the unfinished object's UID.
            if (inProgress.contains(identity)) {
                fail("an object refers to itself (a reference cycle)");
            }
            if (const auto found = uidByIdentity.find(identity); found != uidByIdentity.end()) {
                return found->second;
            }
        }

        std::uint64_t uid = 0;
        switch (value.kind()) {
        // Strings return early and are deduplicated only by content, so they never enter
        // uidByIdentity or keepAlive.
        case ArchiveValue::Kind::String: {
            const std::string& text = *value.asString();
            if (const auto found = uidByString.find(text); found != uidByString.end()) {
                return found->second;
            }
            uid = append(PropertyListValue{text});
            uidByString.emplace(text, uid);
            return uid;
        }
        // Data is deduplicated only by storage identity, recorded after the switch.
        case ArchiveValue::Kind::Data:
            uid = append(PropertyListValue{*value.asData()});
            break;
        // The representations are tried in order: Boolean, signed, unsigned, then real. For
        // example, 5 fits int64 and is written as an integer. 2^64-1 does not fit int64, so it
        // becomes Unsigned, which the writer stores as a 16-byte integer. Numbers return before
        // any identity is recorded.
        case ArchiveValue::Kind::Number: {
            const ArchiveNumber& number = *value.asNumber();
            if (const auto b = number.boolValue()) {
                uid = append(PropertyListValue{*b});
            } else if (const auto i = number.int64Value()) {
                uid = append(PropertyListValue{*i});
            } else if (const auto u = number.uint64Value()) {
                uid = append(PropertyListValue{PropertyListValue::Unsigned{*u}});
            } else {
                uid = append(PropertyListValue{*number.doubleValue()});
            }
            return uid;
        }
        // Containers, UUIDs, dates and custom objects become dictionaries with a $class reference.
        default:
            uid = encodeObject(value, identity);
            break;
        }
        // For data this records the address. For values that came through encodeObject, the entry
        // already exists, so emplace leaves it unchanged.
        if (identity) {
            uidByIdentity.emplace(identity, uid);
            keepAlive.push_back(value);
        }
        return uid;
    }

    // Values written as a dictionary with $class.
    std::uint64_t encodeObject(const ArchiveValue& value, const void* identity) {
        // Reserving the slot first gives the object a UID before its children exist. In a fresh
        // archiver, an array holding one new string gets UID 1, the string gets 2 and the NSArray
        // class dictionary gets 3.
        const std::uint64_t uid = append({});
        if (identity) {
            // Registered first so that later references inside the object resolve (and a
            // reference back to it is recognised as a cycle).
            uidByIdentity.emplace(identity, uid);
            keepAlive.push_back(value);
            inProgress.insert(identity);
        }
        // The destructor restores depth and inProgress on every exit, exceptions included.
        struct Nesting {
            Impl& impl;
            const void* identity;
            ~Nesting() {
                --impl.depth;
                impl.inProgress.erase(identity);
            }
        } nesting{*this, identity};
        // depth is incremented only after Nesting exists, so each increment is matched by exactly
        // one decrement.
        ++depth;

        Fields fields;
        std::uint64_t classRef = 0;
        switch (value.kind()) {
        case ArchiveValue::Kind::Array:
            fields.push_back(
                {"NS.objects", PropertyListValue{elementUids(*value.asArray(), "an array")}});
            classRef = classUid(archive_class::array);
            break;
        case ArchiveValue::Kind::Set:
            fields.push_back(
                {"NS.objects", PropertyListValue{elementUids(*value.asSet(), "a set")}});
            classRef = classUid(archive_class::set);
            break;
        case ArchiveValue::Kind::Dictionary: {
            PropertyListValue::Array keys;
            PropertyListValue::Array values;
            // Keys go through encode as strings, so they share entries with equal strings
            // elsewhere. Each key is encoded before its value, which fixes the order of the new
            // UIDs.
            for (const auto& [key, element] : *value.asDictionary()) {
                if (element.isNull()) {
                    fail("a dictionary holds a null value for the key '" + key + "'");
                }
                // Wrapping key in an ArchiveValue creates a temporary. Strings are matched by
                // content, not address, so this does not add to uidByIdentity.
                keys.push_back(uidValue(encode(ArchiveValue(key))));
                values.push_back(uidValue(encode(element)));
            }
            fields.push_back({"NS.keys", PropertyListValue{std::move(keys)}});
            fields.push_back({"NS.objects", PropertyListValue{std::move(values)}});
            classRef = classUid(archive_class::dictionary);
            break;
        }
        // The 16 UUID bytes are stored as a data value, which the unarchiver checks for length.
        case ArchiveValue::Kind::UUID: {
            const auto& bytes = value.asUUID()->bytes;
            fields.push_back(
                {"NS.uuidbytes", PropertyListValue{Bytes(bytes.begin(), bytes.end())}});
            classRef = classUid(archive_class::uuid);
            break;
        }
        case ArchiveValue::Kind::Date:
            fields.push_back(
                {"NS.time", PropertyListValue{value.asDate()->timeIntervalSinceReferenceDate}});
            classRef = classUid(archive_class::date);
            break;
        case ArchiveValue::Kind::Object: {
            const auto object = value.asObject();
            contexts.push_back(&fields);
            struct PopContext {
                std::vector<Fields*>& contexts;
                ~PopContext() { contexts.pop_back(); }
            } popContext{contexts};
            // owner is the public archiver. The object's keyed calls return through guarded and
            // set(), which write into fields because it is now on top of contexts. Nested
            // encodeObject calls raise depth further.
            object->encodeWithCoder(*owner);
            // The class name and hierarchy are read after encodeWithCoder, so the object's fields
            // are already complete when $class is resolved.
            std::vector<std::string> hierarchy = object->archiveClassHierarchy();
            const std::string className = object->archiveClassName();
            if (className.empty()) {
                fail("a custom object has an empty class name");
            }
            // This makes the hierarchy start with the class name. For example, class "Foo" with
            // hierarchy {"Base","NSObject"} becomes {"Foo","Base","NSObject"}, and an empty
            // hierarchy becomes {"Foo"}.
            if (hierarchy.empty() || hierarchy.front() != className) {
                hierarchy.insert(hierarchy.begin(), className);
            }
            classRef = classUid(std::move(hierarchy));
            break;
        }
        default:
            fail("internal error: unexpected value kind");
        }
        // $class is appended last, after the object's own fields. set() refuses '$' keys, so
        // nothing else can write it.
        fields.push_back({"$class", uidValue(classRef)});
        // Fills the placeholder reserved at the start, keeping the object at the UID its children
        // and referrers already use.
        objects[uid] = PropertyListValue{std::move(fields)};
        return uid;
    }

    KeyedArchiver* owner = nullptr;
};

KeyedArchiver::KeyedArchiver(std::size_t maxDepth)
    : m_impl(std::make_unique<Impl>(maxDepth)) {
    // The back-pointer is set once Impl exists, so encodeObject can hand the public interface to
    // encodeWithCoder.
    m_impl->owner = this;
}

KeyedArchiver::~KeyedArchiver() = default;

void KeyedArchiver::encodeObject(const ArchiveValue& value, std::string_view key) {
    // The value and everything it contains are fully appended to $objects before the key is bound
    // to its UID.
    m_impl->guarded([&] { m_impl->set(key, uidValue(m_impl->encode(value))); });
}

void KeyedArchiver::encodeInteger(std::int64_t value, std::string_view key) {
    m_impl->guarded([&] { m_impl->set(key, PropertyListValue{value}); });
}

void KeyedArchiver::encodeBool(bool value, std::string_view key) {
    m_impl->guarded([&] { m_impl->set(key, PropertyListValue{value}); });
}

void KeyedArchiver::encodeDouble(double value, std::string_view key) {
    m_impl->guarded([&] { m_impl->set(key, PropertyListValue{value}); });
}

// objects and top are moved out, so finished is set before the write. If the writer throws
// (invalid UTF-8, or nesting deeper than 64), guarded also marks the archiver failed.
Bytes KeyedArchiver::finishEncoding() {
    Bytes result;
    m_impl->guarded([&] {
        PropertyListValue::Array objects = std::move(m_impl->objects);
        m_impl->finished = true;
        result = BinaryPropertyListWriter::write(PropertyListValue{PropertyListValue::Dictionary{
            {"$version", PropertyListValue{keyedArchiveVersion}},
            {"$archiver", PropertyListValue{std::string("NSKeyedArchiver")}},
            {"$top", PropertyListValue{std::move(m_impl->top)}},
            {"$objects", PropertyListValue{std::move(objects)}},
        }});
    });
    return result;
}

} // namespace kesh
