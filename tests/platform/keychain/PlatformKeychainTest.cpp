/*
 * Runs one set of keychain tests against both SecretServiceKeychain and InMemoryKeychain, so the
 * in-memory one answers with the same statuses wherever it stands in for the real one. Each test
 * gets a keychain made for a unique schema name and uses a unique service, and TearDown clears its
 * items through removeAll. The Secret Service cases skip when no session bus can be reached. A
 * second fixture covers what only the Secret Service keychain does: keeping schemas apart and
 * refusing accounts or program paths its item attributes cannot carry.
 */
#include "platform/keychain/InMemoryKeychain.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "tests/platform/keychain/SecretServiceTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace kesh {
namespace {

namespace status = keychain_status;

// Two access lists with different labels and program paths, so the update test can tell whether
// the old list was kept or the new one taken.
const KeychainAccessList appAndWidget{
    "Kesh Davezeziv", {"/usr/lib/kesh/varnokDavezezivTodayExtension.so", "/usr/bin/KeshDavezeziv"}};
const KeychainAccessList appOnly{"Kesh", {"/usr/bin/KeshDavezeziv"}};

// The two keychains must answer alike: the fake stands in for the real one in refusal tests.
struct Backend {
    const char* name;
    bool needsSessionBus;
    // Builds the keychain for a schema name; the in-memory backend ignores the name.
    std::function<std::shared_ptr<PlatformKeychain>(const std::string& schema)> make;
};

class PlatformKeychainTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        // Skips before the keychain is made, so m_keychain stays null; gtest still runs TearDown
        // after a skip in SetUp, and its null check then avoids calling removeAll.
        if (GetParam().needsSessionBus) {
            KESH_REQUIRE_SESSION_BUS();
        }
        m_keychain = GetParam().make(test::uniqueName("org.kesh.Davezeziv.tests.Schema"));
    }
    void TearDown() override {
        if (m_keychain) {
            m_keychain->removeAll();
        }
    }

    KeychainItemQuery query(std::string account) const { return {m_service, std::move(account)}; }

    std::shared_ptr<PlatformKeychain> m_keychain;
    // A unique service as well, so queries never reach items left by other test runs.
    const std::string m_service = test::uniqueName("org.kesh.Davezeziv.tests.Service");
};

TEST_P(PlatformKeychainTest, AddKeepsValueAndAttributesAndRefusesASecondItem) {
    // Edge values: an empty value with no access list, a value with NUL and high bytes, and an
    // access list naming no programs. Each must come back byte for byte with the same
    // accessibility and list.
    const std::vector<KeychainItem> items = {
        {Bytes{}, 0, std::nullopt},
        {Bytes{0x00, 0xFF, 'a', 0x80, 0x00}, 3, appAndWidget},
        {bytesFromString("passcode"), 5, KeychainAccessList{"no programs", {}}},
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const auto account = "account" + std::to_string(i);
        ASSERT_EQ(m_keychain->add(query(account), items[i]), status::success);
        // A second add under the same service and account is refused with duplicateItem.
        EXPECT_EQ(m_keychain->add(query(account), items[i]), status::duplicateItem);

        KeychainItem found;
        ASSERT_EQ(m_keychain->find(query(account), &found), status::success);
        EXPECT_EQ(found.value, items[i].value);
        EXPECT_EQ(found.accessibility, items[i].accessibility);
        EXPECT_EQ(found.access, items[i].access);
    }
    EXPECT_EQ(m_keychain->find({"", "account1"}, nullptr), status::success)
        << "a query without a service matches any service";
    EXPECT_EQ(m_keychain->find({m_service + ".other", "account1"}, nullptr), status::itemNotFound);
    EXPECT_EQ(m_keychain->find(query("missing"), nullptr), status::itemNotFound);
}

TEST_P(PlatformKeychainTest, UpdateKeepsTheAccessListUnlessItGetsANewOne) {
    ASSERT_EQ(m_keychain->add(query("a"), {bytesFromString("one"), 0, appAndWidget}),
              status::success);

    // An update with no access list replaces the value and accessibility but keeps appAndWidget.
    ASSERT_EQ(m_keychain->update(query("a"), {bytesFromString("two"), 1, std::nullopt}),
              status::success);
    KeychainItem found;
    ASSERT_EQ(m_keychain->find(query("a"), &found), status::success);
    EXPECT_EQ(found.value, bytesFromString("two"));
    EXPECT_EQ(found.accessibility, 1);
    EXPECT_EQ(found.access, appAndWidget);

    ASSERT_EQ(m_keychain->update(query("a"), {bytesFromString("three"), 2, appOnly}),
              status::success);
    ASSERT_EQ(m_keychain->find(query("a"), &found), status::success);
    EXPECT_EQ(found.value, bytesFromString("three"));
    EXPECT_EQ(found.access, appOnly);

    // Updating a missing item reports itemNotFound and does not create it.
    EXPECT_EQ(m_keychain->update(query("missing"), {bytesFromString("x"), 0, std::nullopt}),
              status::itemNotFound);
    EXPECT_EQ(m_keychain->find(query("missing"), nullptr), status::itemNotFound);
}

TEST_P(PlatformKeychainTest, RemoveDeletesOnlyTheMatchingItem) {
    ASSERT_EQ(m_keychain->add(query("a"), {bytesFromString("1"), 0, std::nullopt}),
              status::success);
    ASSERT_EQ(m_keychain->add(query("b"), {bytesFromString("2"), 0, std::nullopt}),
              status::success);

    EXPECT_EQ(m_keychain->remove(query("missing")), status::itemNotFound);
    EXPECT_EQ(m_keychain->remove(query("a")), status::success);
    EXPECT_EQ(m_keychain->find(query("a"), nullptr), status::itemNotFound);
    EXPECT_EQ(m_keychain->find(query("b"), nullptr), status::success);

    EXPECT_EQ(m_keychain->removeAll(), status::success);
    EXPECT_EQ(m_keychain->find(query("b"), nullptr), status::itemNotFound);
    // removeAll reports itemNotFound when nothing is left, so its status tells whether anything
    // was deleted.
    EXPECT_EQ(m_keychain->removeAll(), status::itemNotFound);
}

INSTANTIATE_TEST_SUITE_P(Backends, PlatformKeychainTest,
                         testing::Values(Backend{"SecretService", true,
                                                 [](const std::string& schema) {
                                                     return std::make_shared<SecretServiceKeychain>(
                                                         schema);
                                                 }},
                                         Backend{"InMemory", false,
                                                 [](const std::string&) {
                                                     return std::make_shared<InMemoryKeychain>();
                                                 }}),
                         [](const testing::TestParamInfo<Backend>& param) {
                             return std::string(param.param.name);
                         });

class SecretServiceKeychainTest : public testing::Test {
protected:
    void SetUp() override { KESH_REQUIRE_SESSION_BUS(); }
    void TearDown() override {
        m_keychain.removeAll();
        m_other.removeAll();
    }

    const std::string m_service = test::uniqueName("org.kesh.Davezeziv.tests.Service");
    // Two keychains with different schemas but one shared service; TearDown clears both.
    SecretServiceKeychain m_keychain{test::uniqueName("org.kesh.Davezeziv.tests.Schema")};
    SecretServiceKeychain m_other{test::uniqueName("org.kesh.Davezeziv.tests.Schema")};
};

// What keeps tests (and resets) away from items of other programs and of the real schema.
TEST_F(SecretServiceKeychainTest, SchemasKeepTheirItemsApart) {
    ASSERT_EQ(m_keychain.add({m_service, "a"}, {bytesFromString("1"), 0, std::nullopt}),
              status::success);
    // The same service and account looked up through the other schema find nothing, and that
    // schema's removeAll has nothing to delete, while the item stays in its own schema.
    EXPECT_EQ(m_other.find({m_service, "a"}, nullptr), status::itemNotFound);
    EXPECT_EQ(m_other.removeAll(), status::itemNotFound);
    EXPECT_EQ(m_keychain.find({m_service, "a"}, nullptr), status::success);
}

TEST_F(SecretServiceKeychainTest, RefusesWhatItemAttributesCannotCarry) {
    const KeychainItem plain{bytesFromString("v"), 0, std::nullopt};
    const KeychainItem lineBreakInPath{bytesFromString("v"), 0,
                                       KeychainAccessList{"d", {"/usr/bin/a\n/usr/bin/b"}}};
    struct Case {
        const char* what;
        std::string account;
        const KeychainItem& item;
    };
    // The cases hold their item by reference, and plain and lineBreakInPath outlive the array. A
    // 0xFF byte never occurs in UTF-8, so "a\xFF" is not valid text.
    const Case cases[] = {
        {"NUL in the account", std::string("a\0b", 3), plain},
        {"account not UTF-8", "a\xFF", plain},
        {"line break in a trusted program's path", "a", lineBreakInPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_keychain.add({m_service, c.account}, c.item), status::parameterError);
        // Looking up account "a" afterwards shows that the refused add stored nothing; for the
        // third case that is the very account it tried to add.
        EXPECT_EQ(m_keychain.find({m_service, "a"}, nullptr), status::itemNotFound);
    }
}

} // namespace
} // namespace kesh
