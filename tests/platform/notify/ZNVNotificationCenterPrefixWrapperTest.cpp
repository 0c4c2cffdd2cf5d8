/*
 * Tests how the prefix wrapper builds names: dots around the prefix are trimmed, and the prefix
 * and name are joined with a dot. On a session bus it checks that wrappers whose prefixes trim to
 * the same text share observers, deliveries and removals, and that only the prefixed name travels,
 * never the object or user info. The bus test is skipped when no session bus is present.
 */
#include "platform/notify/ZNVNotificationCenterPrefixWrapper.h"

#include "platform/notify/ZNVDarwinNotificationCenter.h"
#include "tests/platform/notify/NotifyTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kesh {
namespace {

using test::flushBus;
using test::runFor;
using test::runUntil;
using test::uniqueName;

TEST(ZNVNotificationCenterPrefixWrapperTest, TrimsDotsAroundThePrefix) {
    struct Case {
        const char* prefix;
        const char* expected;
    };
    // Leading and trailing dots go and inner dots stay; a prefix that is empty after trimming
    // still gets the joining dot, giving ".x".
    for (const auto& c : std::vector<Case>{{"abc", "abc.x"},
                                           {".abc.", "abc.x"},
                                           {"...abc..", "abc.x"},
                                           {"a.b.c", "a.b.c.x"},
                                           {"...", ".x"},
                                           {"", ".x"}}) {
        const auto wrapper = ZNVDarwinNotificationCenter::centerWithPrefix(c.prefix);
        EXPECT_EQ(wrapper.prefixedName("x"), c.expected) << c.prefix;
    }
    EXPECT_EQ(ZNVDarwinNotificationCenter::otpDarwinNotificationCenter().prefixedName("Name"),
              "org.kesh.Davezeziv.Name");
}

class ZNVNotificationCenterPrefixWrapperBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::hasSessionBus()) {
            GTEST_SKIP() << "no session bus: run under dbus-run-session (./dev test does)";
        }
    }
};

TEST_F(ZNVNotificationCenterPrefixWrapperBusTest, WrappersWithTheSamePrefixShareNames) {
    struct Case {
        const char* observing;
        const char* posting;
    };
    // "abc" stands for a prefix of this run's own.
    const auto withBase = [](std::string pattern, const std::string& base) {
        // Puts the run's unique base in place of the first "abc": with base B, ".abc." becomes
        // ".B.".
        return pattern.replace(pattern.find("abc"), 3, base);
    };
    for (const auto& c : std::vector<Case>{{"abc", ".abc."}, {"..abc", "abc"}}) {
        const auto base = uniqueName("abc");
        const auto name = uniqueName("x");
        auto observing = ZNVDarwinNotificationCenter::centerWithPrefix(withBase(c.observing, base));
        auto posting = ZNVDarwinNotificationCenter::centerWithPrefix(withBase(c.posting, base));
        ASSERT_EQ(observing.prefixedName(name), posting.prefixedName(name));

        std::vector<Notification> received;
        QObject target;
        observing.addObserver(
            &target, [&](const Notification& n) { received.push_back(n); }, name);
        const auto token = observing.addObserverForName(
            name, {}, [&](const Notification& n) { received.push_back(n); });
        flushBus();
        // Object and user information stay behind; only the prefixed name travels.
        int sender = 0;
        // Posted with an object and user info, neither of which may reach the observers.
        posting.postNotification(Notification{name, &sender, {{"key", std::string("value")}}});
        EXPECT_TRUE(runUntil([&] { return received.size() == 2; })) << c.observing;
        for (const auto& notification : received) {
            EXPECT_EQ(notification.name, observing.prefixedName(name));
            EXPECT_EQ(notification.object, nullptr);
            EXPECT_TRUE(notification.userInfo.empty());
        }

        // Another wrapper with that prefix removes what this one added.
        auto remover = ZNVDarwinNotificationCenter::centerWithPrefix(base);
        // This wrapper did not add the observers; the same trimmed prefix is enough for it to
        // remove them.
        remover.removeObserver(&target, name);
        remover.removeObserver(token, name);
        posting.postNotificationName(name);
        runFor(300);
        // The post after removal reaches neither observer, so the count stays at 2.
        EXPECT_EQ(received.size(), 2u) << c.observing;
    }
}

} // namespace
} // namespace kesh
