/*
 * Decodes a keyed archive from libplist nodes. load validates the top-level dictionary and keeps
 * $objects as a vector of nodes indexed by UID. Each decode call looks up a key in the current
 * context and follows its UID through decodeUid. decodeUid builds an ArchiveValue once per UID and
 * caches it in slots, so later references share it. Class names come from $class references, are
 * cached per class UID, and must be in the allowed set or the set a call requests. A custom class
 * is handed to a registry factory with a new context pushed, so that factory's keyed calls read
 * the object's own entries. Limits on depth, handed-out string and data bytes, and tree-expanded
 * node counts are enforced as values are built and returned.
 */
#include "platform/archive/KeyedUnarchiver.h"

#include "platform/archive/ArchivableObject.h"
#include "platform/archive/ArchiveError.h"
#include "platform/archive/BinaryPropertyListGuard.h"
#include "platform/archive/DecoderRegistry.h"
#include "platform/archive/LibplistNodes.h"
#include "platform/text/Utf8.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <utility>

namespace kesh {

namespace {

// This must equal the $version that KeyedArchiver writes.
constexpr std::uint64_t keyedArchiveVersion = 100000;
// lookup hides this key, so fields never expose the class reference.
constexpr std::string_view classKey = "$class";

[[noreturn]] void fail(std::string reason) {
    throw ArchiveError::unarchiving(std::move(reason));
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// The Foundation class of a decoded value, for matching against requested classes.
std::string_view builtinClassName(ArchiveValue::Kind kind) {
    switch (kind) {
    case ArchiveValue::Kind::String:
        return archive_class::string;
    case ArchiveValue::Kind::Data:
        return archive_class::data;
    case ArchiveValue::Kind::Number:
        return archive_class::number;
    case ArchiveValue::Kind::Array:
        return archive_class::array;
    case ArchiveValue::Kind::Set:
        return archive_class::set;
    case ArchiveValue::Kind::Dictionary:
        return archive_class::dictionary;
    case ArchiveValue::Kind::UUID:
        return archive_class::uuid;
    case ArchiveValue::Kind::Date:
        return archive_class::date;
    case ArchiveValue::Kind::Null:
    case ArchiveValue::Kind::Object:
        break;
    }
    return {};
}

// A class passes when either its exact name or its archive_class::baseClassName is in the set.
bool containsClass(const ClassNameSet& names, std::string_view className) {
    return names.contains(className) || names.contains(archive_class::baseClassName(className));
}

} // namespace

struct KeyedUnarchiver::Impl {
    // A slot goes NotStarted, then InProgress, then Done. Reaching an InProgress slot again means
    // a reference cycle.
    enum class State : std::uint8_t { NotStarted, InProgress, Done };
    // Caches the decoded value and class per UID, so a value referenced many times is built and
    // checked for class once.
    struct Slot {
        State state = State::NotStarted;
        std::string className;
        ArchiveValue value;
        // Nodes of the value walked as a tree (shared parts counted once per reference).
        std::uint64_t treeSize = 1;
    };
    // The entries being read by the keyed functions: $top, or the custom object being decoded.
    struct Context {
        libplist::Entries entries;
        std::string className;
        // Tree size of what a factory decoded so far, plus one for the object itself.
        std::uint64_t treeSize = 1;
    };

    Impl(ClassNameSet allowed, const DecoderRegistry& reg, ArchiveLimits lim)
        : allowedClassNames(std::move(allowed))
        , registry(reg)
        , limits(lim) {}

    ClassNameSet allowedClassNames;
    const DecoderRegistry& registry;
    ArchiveLimits limits;
    // Owns the parsed tree. objects and every Context's entries point into it, so it must outlive
    // them.
    libplist::Owner root;
    std::vector<plist_t> objects;
    // This is an unordered_map, so references to slots stay valid when recursive decoding inserts
    // more entries and rehashes. decodeUid relies on that while holding a Slot&.
    std::unordered_map<std::uint64_t, Slot> slots;
    std::unordered_map<std::uint64_t, std::string> classNames;
    std::vector<Context> contexts;
    std::size_t depth = 0;
    // Running total charged against limits.maxDecodedBytes.
    std::size_t decodedBytes = 0;
    KeyedUnarchiver* owner = nullptr;

    void load(std::span<const std::uint8_t> bytes) {
        // The guard examines the raw bytes against the limits before libplist parses them.
        BinaryPropertyListGuard::check(bytes, limits);
        root = libplist::parseBinary(bytes);
        if (!root) {
            fail("invalid binary property list: libplist could not parse it");
        }
        const plist_t top = root.get();
        libplist::Entries entries;
        // A failure of dictionaryEntries is reported here as "not a dictionary". For $top and for
        // objects, the same failure is reported as a duplicate key.
        if (plist_get_node_type(top) != PLIST_DICT || !libplist::dictionaryEntries(top, entries)) {
            fail("not a keyed archive: the top level is not a dictionary");
        }
        const auto entry = [&](std::string_view key, plist_type type, const char* what) -> plist_t {
            const auto it = entries.find(key);
            if (it == entries.end() || plist_get_node_type(it->second) != type) {
                fail("not a keyed archive: " + std::string(key) + " is missing or not " + what);
            }
            return it->second;
        };
        if (libplist::stringBytes(entry("$archiver", PLIST_STRING, "a string")) !=
            "NSKeyedArchiver") {
            fail("not a keyed archive: $archiver is not NSKeyedArchiver");
        }
        std::uint64_t version = 0;
        // $version is read as an unsigned integer. 100000 passes and every other value fails.
        plist_get_uint_val(entry("$version", PLIST_UINT, "an integer"), &version);
        if (version != keyedArchiveVersion) {
            fail("unsupported keyed archive version " + std::to_string(version));
        }
        Context topContext;
        if (!libplist::dictionaryEntries(entry("$top", PLIST_DICT, "a dictionary"),
                                         topContext.entries)) {
            fail("$top has a duplicate key");
        }
        // Position in this vector is the UID that references use.
        objects = libplist::arrayElements(entry("$objects", PLIST_ARRAY, "an array"));
        // The $top context has an empty className, so describeKey names only the key.
        contexts.push_back(std::move(topContext));
    }

    // The comparison subtracts instead of adding, so it cannot overflow. decodedBytes never
    // exceeds the maximum, so the subtraction never wraps. For example, with a maximum of 100 and
    // 90 already used, a request for 20 fails because 20 > 10.
    void charge(std::size_t bytes) {
        if (bytes > limits.maxDecodedBytes - decodedBytes) {
            fail("decoding hands out more than " + std::to_string(limits.maxDecodedBytes) +
                 " bytes of strings and data");
        }
        decodedBytes += bytes;
    }

    // Only strings and data are counted. Each hand-out through decodeKeyedObject charges again, on
    // top of the charge made when the value was built.
    void chargeValue(const ArchiveValue& value) {
        if (const auto* text = value.asString()) {
            charge(text->size());
        } else if (const auto* data = value.asData()) {
            charge(data->size());
        }
    }

    // $class is hidden, so containsValueForKey reports it absent and a factory cannot read the
    // class reference as a field.
    plist_t lookup(std::string_view key) const {
        if (key == classKey) {
            return nullptr;
        }
        const auto& entries = contexts.back().entries;
        const auto it = entries.find(key);
        return it == entries.end() ? nullptr : it->second;
    }

    // Inside a factory this gives, for example, "key 'name' of 'Foo'"; at the top level it gives
    // only "key 'name'".
    std::string describeKey(std::string_view key) const {
        const auto& className = contexts.back().className;
        return "key " + quoted(key) + (className.empty() ? "" : " of " + quoted(className));
    }

    // The class of an object: plain strings, data and numbers are NSString, NSData and NSNumber;
    // a dictionary names its class through $class. Fills entries for dictionaries.
    std::string classOf(std::uint64_t uid, libplist::Entries& entries) {
        const plist_t node = objects[uid];
        switch (plist_get_node_type(node)) {
        case PLIST_STRING:
            return std::string(archive_class::string);
        case PLIST_DATA:
            return std::string(archive_class::data);
        case PLIST_UINT:
        case PLIST_REAL:
        case PLIST_BOOLEAN:
            return std::string(archive_class::number);
        case PLIST_DICT:
            break;
        default:
            fail("object " + std::to_string(uid) + " is " + libplist::typeName(node) +
                 ", not an archived object");
        }
        if (!libplist::dictionaryEntries(node, entries)) {
            fail("object " + std::to_string(uid) + " has a duplicate key");
        }
        // entries are filled before this lookup, so build can later reuse them for the object's
        // fields.
        const auto it = entries.find(classKey);
        if (it == entries.end()) {
            fail("object " + std::to_string(uid) + " has no $class");
        }
        if (plist_get_node_type(it->second) != PLIST_UID) {
            fail("the $class of object " + std::to_string(uid) + " is not a reference");
        }
        std::uint64_t classUid = 0;
        plist_get_uid_val(it->second, &classUid);
        return classNameAt(classUid);
    }

    // The bounds check lives here because the class UID comes from the archive itself. Names are
    // cached per class UID, and emplace returns a reference into the map.
    const std::string& classNameAt(std::uint64_t uid) {
        if (const auto cached = classNames.find(uid); cached != classNames.end()) {
            return cached->second;
        }
        if (uid >= objects.size() || plist_get_node_type(objects[uid]) != PLIST_DICT) {
            fail("a $class reference (" + std::to_string(uid) +
                 ") does not name a class dictionary");
        }
        const plist_t name = plist_dict_get_item(objects[uid], "$classname");
        if (!name || plist_get_node_type(name) != PLIST_STRING) {
            fail("class dictionary " + std::to_string(uid) + " has no $classname string");
        }
        const std::string_view text = libplist::stringBytes(name);
        // The name is rejected when empty or not UTF-8, because it is used for registry lookups
        // and in error text.
        if (text.empty() || !utf8::isValid(text)) {
            fail("class dictionary " + std::to_string(uid) + " has an invalid $classname");
        }
        return classNames.emplace(uid, std::string(text)).first->second;
    }

    // requested widens the allowed set only for the current decodeObjectOfClass(es) call and the
    // containers it descends into.
    void checkAllowed(const std::string& className, const ClassNameSet* requested) const {
        if (containsClass(allowedClassNames, className) ||
            (requested && containsClass(*requested, className))) {
            return;
        }
        fail("the archive holds an object of class " + quoted(className) +
             ", which is not among the allowed classes");
    }

    // Decodes the object with this UID once; later references share the result. requested
    // (may be null) are the classes a decodeObjectOfClass(es) call names: allowed for this object
    // and the contents of its built-in containers.
    const Slot& decodeUid(std::uint64_t uid, const ClassNameSet* requested) {
        // UID 0 is nil. It returns a shared slot holding a null value with an empty class, and no
        // class check applies to it.
        static const Slot nilSlot;
        if (uid == 0) {
            return nilSlot;
        }
        if (uid >= objects.size()) {
            fail("reference to object " + std::to_string(uid) + ", but $objects holds " +
                 std::to_string(objects.size()));
        }
        // operator[] creates a NotStarted slot on first reference.
        Slot& slot = slots[uid];
        if (slot.state == State::InProgress) {
            fail("reference cycle through object " + std::to_string(uid));
        }
        // A cached value is still checked against this call's requested set, because an earlier
        // call may have been allowed it through a different set.
        if (slot.state == State::Done) {
            checkAllowed(slot.className, requested);
            return slot;
        }
        // The class is resolved and checked before the depth limit and before any contents are
        // decoded.
        libplist::Entries entries;
        slot.className = classOf(uid, entries);
        checkAllowed(slot.className, requested);
        if (depth >= limits.maxDepth) {
            fail("objects nest deeper than " + std::to_string(limits.maxDepth) + " levels");
        }
        // Undone when decoding fails, so that a factory that catches the failure and goes on
        // does not meet a stale "in progress" object later.
        struct InProgress {
            Slot& slot;
            std::size_t& depth;
            bool finished = false;
            ~InProgress() {
                --depth;
                if (!finished) {
                    slot.state = State::NotStarted;
                }
            }
        } inProgress{slot, depth};
        slot.state = State::InProgress;
        ++depth;
        std::uint64_t treeSize = 1;
        // slot remains valid while build recurses into other UIDs, because references into the
        // unordered_map survive insertion.
        slot.value = build(uid, slot.className, std::move(entries), requested, treeSize);
        slot.treeSize = treeSize;
        slot.state = State::Done;
        inProgress.finished = true;
        return slot;
    }

    // Adds a part's tree size to a total. Decoded values share what the archive shares, so a
    // caller that walks one as a tree could otherwise spend exponential time on a small archive.
    void addTreeSize(std::uint64_t& total, std::uint64_t part) const {
        total = part > limits.maxDecodedNodes - std::min(total, limits.maxDecodedNodes)
                    ? limits.maxDecodedNodes + 1
                    : total + part;
        if (total > limits.maxDecodedNodes) {
            fail("a decoded value expands to more than " + std::to_string(limits.maxDecodedNodes) +
                 " nodes");
        }
    }

    // Leaf node types return directly. Dictionaries dispatch on the base of className, so a class
    // whose base is a Foundation class is decoded as that class.
    ArchiveValue build(std::uint64_t uid, const std::string& className, libplist::Entries entries,
                       const ClassNameSet* requested, std::uint64_t& treeSize) {
        const plist_t node = objects[uid];
        switch (plist_get_node_type(node)) {
        case PLIST_STRING:
            return stringValue(node, "string object " + std::to_string(uid));
        case PLIST_DATA:
            return dataValue(node);
        case PLIST_UINT:
            return libplist::integerValue(node);
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return ArchiveNumber::fromDouble(value);
        }
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return ArchiveNumber::fromBool(value != 0);
        }
        default:
            break;
        }

        const std::string_view base = archive_class::baseClassName(className);
        const auto field = [&](std::string_view key, plist_type type) -> plist_t {
            const auto it = entries.find(key);
            if (it == entries.end() || plist_get_node_type(it->second) != type) {
                fail(quoted(className) + " object " + std::to_string(uid) + " lacks a valid " +
                     std::string(key));
            }
            return it->second;
        };
        if (base == archive_class::array || base == archive_class::set) {
            // Arrays and sets share element decoding and differ only in the wrapper they return.
            auto elements = decodeElements(field("NS.objects", PLIST_ARRAY), requested, treeSize);
            return base == archive_class::set ? ArchiveValue::set(std::move(elements))
                                              : ArchiveValue(std::move(elements));
        }
        if (base == archive_class::dictionary) {
            return decodeDictionary(field("NS.keys", PLIST_ARRAY), field("NS.objects", PLIST_ARRAY),
                                    requested, treeSize);
        }
        // This is the dictionary form of a string, with its text under NS.string. A plain string
        // node is handled above.
        if (base == archive_class::string) {
            return stringValue(field("NS.string", PLIST_STRING),
                               quoted(className) + " object " + std::to_string(uid));
        }
        if (base == archive_class::data) {
            return dataValue(field("NS.data", PLIST_DATA));
        }
        if (base == archive_class::uuid) {
            const auto bytes = libplist::dataBytes(field("NS.uuidbytes", PLIST_DATA));
            ArchiveUUID uuid;
            // ArchiveUUID holds 16 bytes, so any other length from the archive fails here, before
            // the copy.
            if (bytes.size() != uuid.bytes.size()) {
                fail("NSUUID object " + std::to_string(uid) + " does not hold 16 bytes");
            }
            std::copy(bytes.begin(), bytes.end(), uuid.bytes.begin());
            return uuid;
        }
        if (base == archive_class::date) {
            double seconds = 0;
            plist_get_real_val(field("NS.time", PLIST_REAL), &seconds);
            return ArchiveDate{seconds};
        }
        // entries are moved into the factory's context rather than copied.
        return decodeCustom(className, std::move(entries), treeSize);
    }

    // UTF-8 is validated before charging, so invalid text fails without using any of the byte
    // budget.
    ArchiveValue stringValue(plist_t node, const std::string& what) {
        const std::string_view text = libplist::stringBytes(node);
        if (!utf8::isValid(text)) {
            fail(what + " is not valid text");
        }
        charge(text.size());
        return std::string(text);
    }

    ArchiveValue dataValue(plist_t node) {
        const auto bytes = libplist::dataBytes(node);
        charge(bytes.size());
        return Bytes(bytes.begin(), bytes.end());
    }

    // Container elements must be non-nil UID references. A null element is refused, matching the
    // archiver, which never writes one.
    std::uint64_t elementUid(plist_t node, const char* what) const {
        if (plist_get_node_type(node) != PLIST_UID) {
            fail(std::string(what) + " is " + libplist::typeName(node) +
                 ", not an object reference");
        }
        std::uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        if (uid == 0) {
            fail(std::string(what) + " is nil");
        }
        return uid;
    }

    // requested is passed down, so classes a call names are also allowed for the container's
    // elements. Each element's tree size is added, so an array that refers to the same 10-node
    // value three times counts 30 nodes.
    ArchiveValue::Array decodeElements(plist_t array, const ClassNameSet* requested,
                                       std::uint64_t& treeSize) {
        ArchiveValue::Array elements;
        for (const plist_t node : libplist::arrayElements(array)) {
            const Slot& element = decodeUid(elementUid(node, "an array element"), requested);
            addTreeSize(treeSize, element.treeSize);
            elements.push_back(element.value);
        }
        return elements;
    }

    // Keys must decode to strings. If a key string appears twice, insert_or_assign keeps the later
    // pair.
    ArchiveValue decodeDictionary(plist_t keys, plist_t values, const ClassNameSet* requested,
                                  std::uint64_t& treeSize) {
        const auto keyNodes = libplist::arrayElements(keys);
        const auto valueNodes = libplist::arrayElements(values);
        if (keyNodes.size() != valueNodes.size()) {
            fail("a dictionary has " + std::to_string(keyNodes.size()) + " keys but " +
                 std::to_string(valueNodes.size()) + " values");
        }
        ArchiveValue::Dictionary dictionary;
        for (std::size_t i = 0; i < keyNodes.size(); ++i) {
            const auto& key = decodeUid(elementUid(keyNodes[i], "a dictionary key"), requested);
            const std::string* text = key.value.asString();
            if (!text) {
                fail("a dictionary key is of class " + quoted(key.className) +
                     "; only string keys are supported");
            }
            // The key text is copied into the map, so it is charged here as handed-out bytes.
            charge(text->size());
            addTreeSize(treeSize, key.treeSize);
            const Slot& value =
                decodeUid(elementUid(valueNodes[i], "a dictionary value"), requested);
            addTreeSize(treeSize, value.treeSize);
            dictionary.insert_or_assign(*text, value.value);
        }
        return dictionary;
    }

    ArchiveValue decodeCustom(const std::string& className, libplist::Entries entries,
                              std::uint64_t& treeSize) {
        const DecoderRegistry::Factory* factory = registry.find(className);
        // This also refuses a registered but empty std::function.
        if (!factory || !*factory) {
            fail("no decoder for class " + quoted(className));
        }
        // Pushing a context makes the factory's keyed calls read this object's entries and class
        // name. PopContext removes it on every exit.
        contexts.push_back(Context{std::move(entries), className});
        struct PopContext {
            std::vector<Context>& contexts;
            ~PopContext() { contexts.pop_back(); }
        } popContext{contexts};
        std::shared_ptr<ArchivableObject> object;
        // ArchiveError and bad_alloc pass through unchanged. Other std::exception types are
        // rethrown as ArchiveError naming the class. Exceptions outside std::exception are not
        // caught here.
        try {
            object = (*factory)(*owner);
        } catch (const ArchiveError&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            fail("decoding an object of class " + quoted(className) + " failed: " + error.what());
        }
        if (!object) {
            fail("decoding an object of class " + quoted(className) + " failed");
        }
        // This reads the tree size the factory accumulated before PopContext's destructor removes
        // the context at scope exit.
        treeSize = contexts.back().treeSize;
        return object;
    }

    // Null always matches. A custom object matches by its exact recorded class or any name in its
    // hierarchy. A built-in value matches when any requested name has that kind's Foundation class
    // as its base.
    static bool matches(const Slot& slot, const ClassNameSet& classNames) {
        const ArchiveValue& value = slot.value;
        if (value.isNull()) {
            return true;
        }
        if (const auto object = value.asObject()) {
            if (classNames.contains(slot.className)) {
                return true;
            }
            const auto hierarchy = object->archiveClassHierarchy();
            return std::any_of(hierarchy.begin(), hierarchy.end(),
                               [&](const std::string& name) { return classNames.contains(name); });
        }
        const std::string_view builtin = builtinClassName(value.kind());
        return std::any_of(classNames.begin(), classNames.end(), [&](const std::string& name) {
            return archive_class::baseClassName(name) == builtin;
        });
    }

    // An absent key, or $class, yields a null value rather than an error.
    ArchiveValue decodeKeyedObject(std::string_view key, const ClassNameSet* requested) {
        const plist_t node = lookup(key);
        if (!node) {
            return {};
        }
        if (plist_get_node_type(node) != PLIST_UID) {
            fail("the value for " + describeKey(key) + " is " + libplist::typeName(node) +
                 ", not an object reference");
        }
        std::uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        const Slot& slot = decodeUid(uid, requested);
        // decodeUid has already checked that the class is allowed. This checks that the value is
        // of the kind the caller asked for, e.g. a string where NSArray was requested fails here.
        if (requested && !matches(slot, *requested)) {
            std::string expected;
            for (const auto& name : *requested) {
                expected += (expected.empty() ? "" : ", ") + name;
            }
            fail("the value for " + describeKey(key) + " is of class " + quoted(slot.className) +
                 ", expected " + expected);
        }
        chargeValue(slot.value);
        // With more than one context, a factory is running. Its object's tree size grows by what
        // it decodes, and decodeCustom reads that total back. Top-level calls accumulate nothing.
        if (contexts.size() > 1) {
            addTreeSize(contexts.back().treeSize, slot.treeSize);
        }
        return slot.value;
    }

    // An inline number (or absent).
    plist_t inlineValue(std::string_view key, const char* expected) const {
        const plist_t node = lookup(key);
        if (!node) {
            return nullptr;
        }
        const plist_type type = plist_get_node_type(node);
        if (type != PLIST_UINT && type != PLIST_BOOLEAN && type != PLIST_REAL) {
            fail("the value for " + describeKey(key) + " is " + libplist::typeName(node) +
                 ", not " + expected);
        }
        return node;
    }
};

KeyedUnarchiver::KeyedUnarchiver(std::span<const std::uint8_t> bytes,
                                 ClassNameSet allowedClassNames, const DecoderRegistry& registry,
                                 ArchiveLimits limits)
    : m_impl(std::make_unique<Impl>(std::move(allowedClassNames), registry, limits)) {
    // owner must be set before load, because any later factory call receives *owner. If load
    // throws, the constructor fails and m_impl is destroyed.
    m_impl->owner = this;
    m_impl->load(bytes);
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

// $class is always reported absent because lookup hides it.
bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
    return m_impl->lookup(key) != nullptr;
}

ArchiveValue KeyedUnarchiver::decodeObject(std::string_view key) {
    return m_impl->decodeKeyedObject(key, nullptr);
}

ArchiveValue KeyedUnarchiver::decodeObjectOfClass(std::string_view className,
                                                  std::string_view key) {
    // Wraps the one name in a set, so the single-class and multi-class calls share one path.
    const ClassNameSet classNames{std::string(className)};
    return m_impl->decodeKeyedObject(key, &classNames);
}

ArchiveValue KeyedUnarchiver::decodeObjectOfClasses(const ClassNameSet& classNames,
                                                    std::string_view key) {
    return m_impl->decodeKeyedObject(key, &classNames);
}

// An absent key gives 0, and a Boolean gives 0 or 1. An integer must fit int64, so 2^63 fails.
std::int64_t KeyedUnarchiver::decodeInteger(std::string_view key) {
    const plist_t node = m_impl->inlineValue(key, "an integer");
    if (!node) {
        return 0;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0 ? 1 : 0;
    }
    case PLIST_UINT: {
        const auto value = libplist::integerValue(node).int64Value();
        if (!value) {
            fail("the value for " + m_impl->describeKey(key) +
                 " does not fit a signed 64-bit integer");
        }
        return *value;
    }
    default:
        fail("the value for " + m_impl->describeKey(key) + " is a real, not an integer");
    }
}

// An absent key gives false. An integer gives true when non-zero, so 2 decodes as true.
bool KeyedUnarchiver::decodeBool(std::string_view key) {
    const plist_t node = m_impl->inlineValue(key, "a Boolean");
    if (!node) {
        return false;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0;
    }
    case PLIST_UINT: {
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return value != 0;
    }
    default:
        fail("the value for " + m_impl->describeKey(key) + " is a real, not a Boolean");
    }
}

// An absent key gives 0.0. Integers are converted, first as int64 and otherwise as unsigned, so
// values above 2^53 may round.
double KeyedUnarchiver::decodeDouble(std::string_view key) {
    const plist_t node = m_impl->inlineValue(key, "a real");
    if (!node) {
        return 0.0;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_UINT: {
        const ArchiveNumber number = libplist::integerValue(node);
        if (const auto value = number.int64Value()) {
            return static_cast<double>(*value);
        }
        return static_cast<double>(*number.uint64Value());
    }
    default:
        fail("the value for " + m_impl->describeKey(key) + " is a Boolean, not a real");
    }
}

// This throws the ArchiveError that decodeCustom passes through unchanged, so the factory's reason
// reaches the caller as given.
void KeyedUnarchiver::failWithReason(std::string reason) {
    fail(std::move(reason));
}

// This is empty at the top level. Inside a factory it is the class being decoded.
const std::string& KeyedUnarchiver::currentClassName() const {
    return m_impl->contexts.back().className;
}

} // namespace kesh
