/*
 * Exercises Keychain against the session's Secret Service through a fixture that gives each test
 * its own schema and service name and clears that schema afterwards. It uses the in-memory
 * keychain where a refusal has to be forced. The tests check how values are encoded on the way in:
 * strings are stored as their raw text unless that text is itself a binary property list. They
 * also check what reads back, the exact lines written to standard error, and the error domain and
 * code each failure reports. A child process started with an unreachable bus address checks the
 * report given when no Secret Service is running.
 */
#include "davezeziv-common/sync/Keychain.h"

#include "davezeziv-common/sync/KeychainValueCoding.h"
#include "platform/archive/BinaryPropertyListWriter.h"
#include "platform/archive/KeyedArchive.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "tests/platform/keychain/SecretServiceTestSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace kesh {
namespace {

namespace status = keychain_status;
using Array = PropertyListObject::Array;
using Dictionary = PropertyListObject::Dictionary;

// Two different access lists, so the update test can tell which one the stored item carries after
// each store.
const KeychainAccessList appAndWidget{
    "Kesh Davezeziv", {"/usr/lib/kesh/varnokDavezezivTodayExtension.so", "/usr/bin/KeshDavezeziv"}};
const KeychainAccessList appOnly{"Kesh", {"/usr/bin/KeshDavezeziv"}};

// Returns everything run writes to standard error, so tests can compare the Keychain's log lines
// exactly, including checking that nothing was logged.
std::string stderrOf(const std::function<void()>& run) {
    testing::internal::CaptureStderr();
    run();
    return testing::internal::GetCapturedStderr();
}

// A keychain over the session's Secret Service, in a schema of its own.
class KeychainTest : public testing::Test {
protected:
    // Checked before anything else, since every test in this fixture talks to the session's Secret
    // Service.
    void SetUp() override { KESH_REQUIRE_SESSION_BUS(); }
    // Empties the platform keychain after every test, so keys reused across tests, such as "k",
    // start out absent.
    void TearDown() override { m_platform->removeAll(); }

    // Bytes as another program might have stored them, past the value encoding.
    void storeRaw(const std::string& key, const Bytes& bytes) {
        // Writes straight to the platform with accessibility 0 and no access list, bypassing
        // Keychain's encoding, so tests can plant bytes Keychain itself would never write.
        ASSERT_EQ(m_platform->add({m_service, key}, {bytes, 0, std::nullopt}), status::success);
    }
    KeychainStatus find(const std::string& key, KeychainItem* item = nullptr) {
        return m_platform->find({m_service, key}, item);
    }

    // Shared by m_keychain and any extra Keychain a test builds, so all of them write into one
    // schema that TearDown clears.
    const std::shared_ptr<SecretServiceKeychain> m_platform =
        std::make_shared<SecretServiceKeychain>(
            test::uniqueName("org.kesh.Davezeziv.tests.Schema"));
    const std::string m_service = test::uniqueName("org.kesh.Davezeziv.tests.Service");
    // Declared after m_platform and m_service because it is built from them, and members are
    // initialised in declaration order.
    Keychain m_keychain{m_service, "team.org.kesh.Davezeziv", KeychainAccessibility::whenUnlocked,
                        m_platform};
};

TEST_F(KeychainTest, StringsAreStoredAsTheirTextUnlessTheTextIsAPropertyList) {
    // A real binary property list holding "hi". Its bytes read as a std::string form the one case
    // that must not be stored as plain text, because reading it back would decode it as a property
    // list.
    const Bytes plist = BinaryPropertyListWriter::write(PropertyListValue{std::string("hi")});
    const std::string plistText(stringView(plist));
    struct Case {
        const char* what;
        std::string value;
        bool storedAsText;
    };
    // The "bplist-and-more" case shows that the prefix alone does not switch the encoding; only
    // text that actually parses as a property list gets wrapped.
    const Case cases[] = {
        {"five letters", "hello", true},
        {"empty", "", true},
        {"not ASCII", "p\xC3\xA4sscode \xE2\x9C\x93", true},
        {"\"bplist\" but no property list", "bplist-and-more", true},
        {"the text of a binary property list", plistText, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string key = std::string("key ") + c.what;
        // An ASSERT inside the lambda only returns from the lambda, so a failed store still
        // reaches the checks below.
        const std::string log = stderrOf([&] { ASSERT_TRUE(m_keychain.setObject(c.value, key)); });

        const auto stored = m_keychain.dataForKey(key);
        ASSERT_TRUE(stored);
        // setObject logs the size of the encoded bytes, so the expected line is built from what
        // was actually stored rather than from the input.
        EXPECT_EQ(log, "Data size: " + std::to_string(stored->size()) + " bytes\n");
        if (c.storedAsText) {
            EXPECT_EQ(*stored, bytesFromString(c.value));
        } else {
            // Here the value was wrapped: the stored bytes differ from the text and begin with the
            // binary property-list header.
            EXPECT_NE(*stored, bytesFromString(c.value));
            EXPECT_EQ(stringView(*stored).substr(0, 8), "bplist00");
        }
        // Whichever way the value was stored, it reads back as the original string.
        EXPECT_EQ(m_keychain.objectForKey(key), PropertyListObject(c.value));
    }
}

// A binary property list's dictionary marker is never valid UTF-8, so a stored archive never reads
// as text either.
TEST_F(KeychainTest, StoredKeyedArchivesAreNeverUnarchived) {
    // An archive planted by another writer. objectForKey must refuse it with a decode error and
    // exactly one log line.
    storeRaw("archive", archivedDataWithRootObject(ArchiveValue("secret")));

    DomainError error;
    const std::string log =
        stderrOf([&] { EXPECT_FALSE(m_keychain.objectForKey("archive", &error)); });
    EXPECT_EQ(error.domain, keychainErrorDomain);
    EXPECT_EQ(error.code, keychainDecodeErrorCode);
    EXPECT_EQ(log, "Keychain failed to decode data for key 'archive', error: " +
                       error.description() + "\n");
}

// Null objects vanish at any depth: in arrays they are dropped, and in dictionaries the whole
// entry goes. Data, booleans, reals, negative integers and the largest unsigned 64-bit value keep
// their values.
TEST_F(KeychainTest, PropertyListObjectsReadBackWithoutTheirNullObjects) {
    const PropertyListObject null;
    struct Case {
        const char* what;
        PropertyListObject stored;
        PropertyListObject expected;
    };
    const Case cases[] = {
        {"array holding the null object", Array{"a", null, PropertyListObject::integer(1)},
         Array{"a", PropertyListObject::integer(1)}},
        {"data", Bytes{0xFF, 0x00, 'x'}, Bytes{0xFF, 0x00, 'x'}},
        {"nested dictionary",
         Dictionary{
             {"null", null},
             {"list", Array{null, Dictionary{{"n", null}}, "b"}},
             {"flag", PropertyListObject::boolean(true)},
             {"real", PropertyListObject::real(-2.5)},
             {"negative", PropertyListObject::integer(-7)},
             {"huge", ArchiveNumber::fromUInt64(std::numeric_limits<std::uint64_t>::max())},
         },
         Dictionary{
             {"list", Array{Dictionary{}, "b"}},
             {"flag", PropertyListObject::boolean(true)},
             {"real", PropertyListObject::real(-2.5)},
             {"negative", PropertyListObject::integer(-7)},
             {"huge", ArchiveNumber::fromUInt64(std::numeric_limits<std::uint64_t>::max())},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // c.what doubles as the key, so each case gets its own item.
        ASSERT_TRUE(m_keychain.setObject(c.stored, c.what));
        EXPECT_EQ(m_keychain.objectForKey(c.what), c.expected);
    }
}

// The first store creates the item with the accessibility given at construction and the passed
// access list. The two later stores must then update that same item.
TEST_F(KeychainTest, StoringAgainUpdatesTheItemAndItsAccessList) {
    ASSERT_TRUE(m_keychain.setObject("one", "k", appAndWidget));
    KeychainItem item;
    ASSERT_EQ(find("k", &item), status::success);
    EXPECT_EQ(item.accessibility, 0);
    EXPECT_EQ(item.access, appAndWidget);

    // The platform refuses a second item for a key, so these succeed only as updates.
    ASSERT_TRUE(m_keychain.setObject("two", "k", appOnly));
    // Takes effect on the next store, which the check below sees as the item's new accessibility
    // value.
    m_keychain.setAccessibility(KeychainAccessibility::alwaysThisDeviceOnly);
    ASSERT_TRUE(m_keychain.setObject("three", "k"));

    ASSERT_EQ(find("k", &item), status::success);
    EXPECT_EQ(item.value, bytesFromString("three"));
    EXPECT_EQ(item.accessibility, 5);
    EXPECT_EQ(item.access, appOnly) << "an update without an access list keeps the item's";
}

// A missing key logs nothing. A read returns nothing with the not-in-keychain code, while removing
// the key counts as success.
TEST_F(KeychainTest, MissingKeysReadAsNothingAndRemoveWithoutALogLine) {
    DomainError readError;
    DomainError removeError;
    const std::string log = stderrOf([&] {
        EXPECT_FALSE(m_keychain.objectForKey("missing", &readError));
        // The subscript reads the same way as objectForKey, just without an error out-parameter.
        EXPECT_FALSE(m_keychain["missing"]);
        EXPECT_TRUE(m_keychain.removeObjectForKey("missing", &removeError));
    });
    EXPECT_EQ(log, "");
    EXPECT_EQ(readError.domain, keychainErrorDomain);
    EXPECT_EQ(readError.code, keychainObjectNotInKeychainErrorCode);
}

// Removing never decodes the value first. Storing nullopt also removes the item, even when its
// bytes are neither text nor a property list.
TEST_F(KeychainTest, RemovingDeletesTheItemEvenWhenItsValueDoesNotDecode) {
    ASSERT_TRUE(m_keychain.setObject("value", "text"));
    storeRaw("garbage", Bytes{0xFF, 0xFE});

    EXPECT_TRUE(m_keychain.removeObjectForKey("text"));
    EXPECT_TRUE(m_keychain.setObject(std::nullopt, "garbage"));
    EXPECT_EQ(find("text"), status::itemNotFound);
    EXPECT_EQ(find("garbage"), status::itemNotFound);
}

// Both Keychains share m_platform, and resetting one must also delete the other service's items.
TEST_F(KeychainTest, ResetDeletesTheItemsOfEveryService) {
    Keychain other{m_service + ".other", "", KeychainAccessibility::whenUnlocked, m_platform};
    ASSERT_TRUE(m_keychain.setObject("1", "a"));
    ASSERT_TRUE(other.setObject("2", "b"));

    DomainError error;
    EXPECT_TRUE(m_keychain.resetKeychain(&error));
    EXPECT_FALSE(m_keychain.objectForKey("a"));
    EXPECT_FALSE(other.objectForKey("b"));
    // A second reset finds nothing to delete and must still succeed.
    EXPECT_TRUE(m_keychain.resetKeychain(&error)) << "nothing to delete is success";
}

// Encoding failures are caught before the platform is touched. The error therefore comes from the
// property-list domain, nothing is logged, and no item appears.
TEST_F(KeychainTest, ValuesThatCannotBeWrittenAreRefusedAndNothingIsStored) {
    PropertyListObject deep = "bottom";
    // Seventy array levels around the string exceed the 64-level bound named in the case below.
    for (int i = 0; i < 70; ++i) {
        deep = Array{deep};
    }
    struct Case {
        const char* what;
        PropertyListObject object;
    };
    const Case cases[] = {
        {"the null object", PropertyListObject()},
        {"text that is not UTF-8", std::string("pass\xFF")},
        {"dictionary that would read as a keyed archive", Dictionary{{"$archiver", "x"}}},
        {"nesting deeper than 64 levels", deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DomainError error;
        const std::string log =
            stderrOf([&] { EXPECT_FALSE(m_keychain.setObject(c.object, "k", &error)); });
        EXPECT_EQ(error.domain, propertyListErrorDomain);
        EXPECT_EQ(error.code, propertyListWriteInvalidErrorCode);
        EXPECT_EQ(log, "");
        EXPECT_EQ(find("k"), status::itemNotFound);
    }

    // A value outside the enum's table gets past encoding and fails at the platform step, with
    // parameterError as the code.
    m_keychain.setAccessibility(static_cast<KeychainAccessibility>(6));
    DomainError error;
    EXPECT_FALSE(m_keychain.setObject("v", "k", &error));
    EXPECT_EQ(error.code, status::parameterError) << "an accessibility outside the table";
    EXPECT_EQ(find("k"), status::itemNotFound);
}

// The Secret Service cannot be made to refuse on demand; the in-memory keychain can.
TEST(KeychainRefusalTest, EveryOperationReportsTheRefusal) {
    const auto platform = std::make_shared<InMemoryKeychain>();
    Keychain keychain{"org.kesh.Davezeziv", "", KeychainAccessibility::whenUnlocked, platform};
    // Stored before the refusal, so read and remove both work on an existing item.
    ASSERT_TRUE(keychain.setObject("passcode", "k"));
    platform->refuseWith(status::authorizationFailed);

    struct Case {
        const char* what;
        std::function<bool(DomainError*)> run;
        std::string log;
    };
    // The store log shows the order of steps: first the encoded size, then a failed lookup of the
    // existing item, then the failed write.
    const Case cases[] = {
        {"read", [&](DomainError* e) { return keychain.objectForKey("k", e).has_value(); },
         "Keychain failed to retrieve data for key 'k', error: -25293\n"},
        {"store", [&](DomainError* e) { return keychain.setObject("new", "k", e); },
         "Data size: 3 bytes\n"
         "Keychain failed to retrieve data for key 'k', error: -25293\n"
         "Keychain failed to store data for key 'k', error: -25293\n"},
        {"remove", [&](DomainError* e) { return keychain.removeObjectForKey("k", e); },
         "Keychain failed to delete data for key 'k', error: -25293\n"},
        {"reset", [&](DomainError* e) { return keychain.resetKeychain(e); },
         "Error deleting keychain data (-25293)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DomainError error;
        const std::string log = stderrOf([&] { EXPECT_FALSE(c.run(&error)); });
        EXPECT_EQ(error.domain, keychainErrorDomain);
        EXPECT_EQ(error.code, status::authorizationFailed);
        EXPECT_EQ(log, c.log);
        EXPECT_FALSE(c.run(nullptr)) << "failure without an out-parameter";
    }

    // Lifting the refusal shows that none of the refused calls changed or deleted the stored
    // value.
    platform->refuseWith(status::success);
    EXPECT_EQ(keychain.objectForKey("k"), PropertyListObject("passcode"));
}

// Runs in a child process, whose bus address is read only after this changes it.
[[noreturn]] void useKeychainWithoutASessionBus() {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kesh-test-bus", 1);
    Keychain keychain{"org.kesh.Davezeziv.tests", ""};
    DomainError read;
    DomainError stored;
    const bool found = keychain.objectForKey("k", &read).has_value();
    const bool wrote = keychain.setObject("v", "k", &stored);
    std::fprintf(stderr, "%s\n", read.localizedDescription.c_str());
    const bool reported = read.domain == keychainErrorDomain && read.code == status::notAvailable &&
                          stored.code == status::notAvailable;
    std::exit(!found && !wrote && reported ? 0 : 1);
}

TEST(KeychainWithoutSecretServiceDeathTest, SaysThatNoSecretServiceRuns) {
    // The threadsafe style re-executes the test binary for the child instead of forking, so the
    // child is a fresh process and reads the changed bus address when it first connects.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The failed read's log line has to come first, followed later by the description the child
    // prints.
    EXPECT_EXIT(useKeychainWithoutASessionBus(), testing::ExitedWithCode(0),
                "Keychain failed to retrieve data for key 'k', error: -25291\n.*"
                "No keychain service is running");
}

} // namespace
} // namespace kesh
