/*
 * Tests ZNVDarwinNotificationCenter through its prefixed center on a real session bus, and skips
 * when there is none. Tests register observers and call flushBus before posting, so that the match
 * rules are active, then wait with runUntil and keep the loop running with runFor to catch extra
 * deliveries. Helper processes from Child::helper observe or post in a second process, and
 * dbus-monitor children show the match rules and signals on the bus. Other tests cover handler
 * queues, changes to registrations from inside handlers, malformed signals, unusual names, and
 * running without a bus.
 */
#include "platform/notify/ZNVDarwinNotificationCenter.h"

#include "platform/runloop/MainQueue.h"
#include "tests/platform/notify/NotifyTestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace kesh {
namespace {

using test::Child;
using test::flushBus;
using test::runFor;
using test::runUntil;
using test::uniqueName;

// The prefix that otpDarwinNotificationCenter puts in front of names, as the prefix wrapper test
// checks.
constexpr const char* kBundlePrefix = "org.kesh.Davezeziv";

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

class Receiver : public QObject {
public:
    void changed() {
        ++calls;
        // Once any call arrives off the main thread this stays false.
        onMainThread = onMainThread && MainQueue::isMainThread();
    }
    void changedWith(const Notification& notification) {
        changed();
        lastName = notification.name;
    }

    // Atomic because handlers may run on threads other than the test's.
    std::atomic<int> calls{0};
    std::atomic<bool> onMainThread{true};
    std::string lastName;
};

class ZNVDarwinNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::hasSessionBus()) {
            GTEST_SKIP() << "no session bus: run under dbus-run-session (./dev test does)";
        }
    }

    void crossProcessRoundTrip(const std::string& name);

    ZNVNotificationCenterPrefixWrapper m_center =
        ZNVDarwinNotificationCenter::otpDarwinNotificationCenter();
};

// The match rules this process adds and removes, as a bus monitor sees them.
class RuleMonitor {
public:
    // dbus-monitor watches only AddMatch and RemoveMatch calls sent to the bus daemon.
    RuleMonitor()
        : m_child(Child::program(
              QStringLiteral("dbus-monitor"),
              {QStringLiteral("--session"),
               QStringLiteral(
                   "type='method_call',interface='org.freedesktop.DBus',member='AddMatch'"),
               QStringLiteral(
                   "type='method_call',interface='org.freedesktop.DBus',member='RemoveMatch'")})) {}

    // A NameLost line in the monitor's output is taken to mean the monitor is listening.
    bool ready() { return m_child->waitForLine(QStringLiteral("member=NameLost")); }

    // How often `member` was called with a rule naming `fullName`.
    int count(const QString& member, const std::string& fullName) {
        const QStringList lines = m_child->standardOutput().split(QLatin1Char('\n'));
        const QString argument = QStringLiteral("arg0='%1'").arg(q(fullName));
        int count = 0;
        // dbus-monitor prints the call on one line and its rule argument on the next, so a pair
        // counts; i + 1 < size keeps the second line in range.
        for (int i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i].contains(QStringLiteral("member=") + member) &&
                lines[i + 1].contains(argument)) {
                ++count;
            }
        }
        return count;
    }

private:
    std::unique_ptr<Child> m_child;
};

TEST_F(ZNVDarwinNotificationCenterTest, PostReachesEveryProcessOnceEach) {
    // The second name cannot have a match rule of its own.
    for (const auto& base :
         {std::string("CrossProcess"), std::string("Cross'Process\xE2\x82\xAC")}) {
        crossProcessRoundTrip(uniqueName(base));
    }
}

void ZNVDarwinNotificationCenterTest::crossProcessRoundTrip(const std::string& name) {
    // Observers receive this full name, and it is also what travels on the bus.
    const auto fullName = std::string(kBundlePrefix) + "." + name;
    std::vector<std::string> blockNames;
    bool blockOnMain = true;
    const auto token = m_center.addObserverForName(name, {}, [&](const Notification& n) {
        blockNames.push_back(n.name);
        blockOnMain = blockOnMain && MainQueue::isMainThread();
    });
    Receiver receiver;
    m_center.addObserver(&receiver, &Receiver::changedWith, name);
    // The rules are active before the other process starts, so that process's post later reaches
    // this one.
    flushBus();

    auto other =
        Child::helper({QStringLiteral("observe"), QStringLiteral("30"), q(kBundlePrefix), q(name)});
    ASSERT_TRUE(other->waitForLine(QStringLiteral("ready")))
        << other->standardError().toStdString();

    // From here to there: the other process and this one's own observers, once each.
    m_center.postNotificationName(name);
    EXPECT_TRUE(other->waitForLine(QStringLiteral("got ") + q(fullName)));
    // Both observers in this process get this process's own post, once each.
    EXPECT_TRUE(runUntil([&] { return blockNames.size() == 1 && receiver.calls == 1; }));

    // From there to here.
    auto poster = Child::helper({QStringLiteral("post"), q(kBundlePrefix), q(name)});
    // The poster has flushed the bus before exiting, so its signal is already sent.
    EXPECT_TRUE(poster->waitForExit()) << poster->standardError().toStdString();
    EXPECT_TRUE(runUntil([&] { return blockNames.size() == 2 && receiver.calls == 2; }));
    EXPECT_TRUE(runUntil([&] { return other->countLines(QStringLiteral("got ")) == 2; }));

    // Half a second more, so that a duplicate delivery would show in the counts.
    runFor(500);
    EXPECT_EQ(blockNames, (std::vector<std::string>{fullName, fullName}));
    EXPECT_EQ(receiver.calls, 2);
    EXPECT_EQ(other->countLines(QStringLiteral("got ")), 2);
    EXPECT_TRUE(blockOnMain);
    EXPECT_TRUE(receiver.onMainThread);
    EXPECT_EQ(receiver.lastName, fullName);
    m_center.removeObserver(token);
    m_center.removeObserver(&receiver);
}

TEST_F(ZNVDarwinNotificationCenterTest, NamesTheBusOnlyWhileObserved) {
    RuleMonitor monitor;
    ASSERT_TRUE(monitor.ready());
    const auto shared = uniqueName("Shared");
    const auto alone = uniqueName("Alone");
    const auto fullShared = std::string(kBundlePrefix) + "." + shared;
    const auto fullAlone = std::string(kBundlePrefix) + "." + alone;

    Receiver receiver;
    // Twice for one name: called twice per post, removed together.
    m_center.addObserver(&receiver, &Receiver::changed, alone);
    m_center.addObserver(&receiver, &Receiver::changed, alone);
    m_center.addObserver(&receiver, &Receiver::changed, shared);
    int tokenCalls = 0;
    const auto token =
        m_center.addObserverForName(shared, {}, [&](const Notification&) { ++tokenCalls; });
    flushBus();
    m_center.postNotificationName(alone);
    // Two registrations for the same name, so a single post gives two calls.
    EXPECT_TRUE(runUntil([&] { return receiver.calls == 2; }));

    // Removes every registration of the receiver, the shared name included; the token still
    // observes shared, so only alone's rule should go.
    m_center.removeObserver(&receiver);
    flushBus();
    m_center.postNotificationName(alone);
    m_center.postNotificationName(shared);
    // Only the token sees the post to shared, and the post to alone reaches no one.
    EXPECT_TRUE(runUntil([&] { return tokenCalls == 1; }));
    runFor(300);
    EXPECT_EQ(receiver.calls, 2);

    // The last observer of shared goes, so its rule is removed now.
    m_center.removeObserver(token, shared);
    flushBus();
    EXPECT_TRUE(
        runUntil([&] { return monitor.count(QStringLiteral("RemoveMatch"), fullShared) == 1; }));
    // Each name got one AddMatch, however many observers it had.
    EXPECT_EQ(monitor.count(QStringLiteral("AddMatch"), fullAlone), 1);
    EXPECT_EQ(monitor.count(QStringLiteral("RemoveMatch"), fullAlone), 1);
    EXPECT_EQ(monitor.count(QStringLiteral("AddMatch"), fullShared), 1);
    // Removing again, or from a name never observed, leaves the bus alone.
    m_center.removeObserver(token, shared);
    m_center.removeObserver(&receiver, alone);
    flushBus();
    runFor(300);
    EXPECT_EQ(monitor.count(QStringLiteral("RemoveMatch"), fullShared), 1);
    EXPECT_EQ(monitor.count(QStringLiteral("RemoveMatch"), fullAlone), 1);
}

TEST_F(ZNVDarwinNotificationCenterTest, HandlersRunOnTheirQueues) {
    const auto name = uniqueName("Queues");
    Receiver receiver;
    m_center.addObserver(&receiver, &Receiver::changed, name);
    std::atomic<int> mainCalls{0};
    std::atomic<bool> blockOnMain{true};
    const auto onMain = m_center.addObserverForName(name, {}, [&](const Notification&) {
        blockOnMain = blockOnMain && MainQueue::isMainThread();
        ++mainCalls;
    });
    // A queue of the caller's: whatever runs through it is the handler.
    std::atomic<int> queued{0};
    std::atomic<int> customCalls{0};
    const auto onCustom = m_center.addObserverForName(
        name,
        [&](std::function<void()> work) {
            ++queued;
            std::thread(std::move(work)).join();
        },
        [&](const Notification&) { ++customCalls; });
    flushBus();

    // Posted from another thread; the main-queue observers must still run on the main thread.
    std::thread([&] { m_center.postNotificationName(name); }).join();
    EXPECT_TRUE(
        runUntil([&] { return receiver.calls == 1 && mainCalls == 1 && customCalls == 1; }));
    EXPECT_TRUE(receiver.onMainThread);
    EXPECT_TRUE(blockOnMain);
    EXPECT_EQ(queued, 1);
    m_center.removeObserver(&receiver);
    m_center.removeObserver(onMain);
    m_center.removeObserver(onCustom);
}

TEST_F(ZNVDarwinNotificationCenterTest, HandlersMayChangeRegistrationsAndTargetsMayDie) {
    const auto name = uniqueName("Reentrant");
    auto dying = std::make_unique<Receiver>();
    m_center.addObserver(dying.get(), &Receiver::changed, name);
    int calls = 0;
    ZNVObserverToken token;
    ZNVObserverToken added;
    // The handler captures `token` by reference, so it reads the token after this assignment; it
    // removes itself and adds a new observer while delivery is under way.
    token = m_center.addObserverForName(name, {}, [&](const Notification&) {
        ++calls;
        m_center.removeObserver(token);
        added = m_center.addObserverForName(name, {}, [&](const Notification&) { ++calls; });
    });
    flushBus();
    // Gone without removing itself: silent, also when the post is already on its way.
    m_center.postNotificationName(name);
    // The target dies after its post is sent but before delivery, and nothing may call it.
    dying.reset();

    EXPECT_TRUE(runUntil([&] { return calls == 1; }));
    flushBus();
    m_center.postNotificationName(name);
    // Only the observer added during the first delivery sees the second post.
    EXPECT_TRUE(runUntil([&] { return calls == 2; }));
    runFor(300);
    // Still 2: the removed handler did not run again, and the added one did not get the first
    // post.
    EXPECT_EQ(calls, 2);
    m_center.removeObserver(added);
}

TEST_F(ZNVDarwinNotificationCenterTest, MalformedSignalsFromTheBusAreIgnored) {
    const auto name = uniqueName("Hostile");
    const auto fullName = std::string(kBundlePrefix) + "." + name;
    int calls = 0;
    const auto token = m_center.addObserverForName(name, {}, [&](const Notification& n) {
        ++calls;
        EXPECT_EQ(n.name, fullName);
    });
    // Keeps the rule for every name active, so that all of the below reaches this process.
    int exoticCalls = 0;
    // Kept only so that every signal below reaches this process; none of them carries this name.
    const auto exotic = m_center.addObserverForName(uniqueName("Exotic'"), {},
                                                    [&](const Notification&) { ++exoticCalls; });
    flushBus();

    const auto send = [](const QVariantList& arguments, const char* interface) {
        auto message =
            QDBusMessage::createSignal(QStringLiteral("/org/kesh/Davezeziv/Notify"),
                                       QString::fromLatin1(interface), QStringLiteral("Posted"));
        message.setArguments(arguments);
        QDBusConnection::sessionBus().send(message);
    };
    const char* ours = "org.kesh.Davezeziv.Notify";
    // Malformed signals: no argument, an int, a byte array, a string of 1 << 20 (1048576)
    // characters, and a string with raw bytes.
    send({}, ours);
    send({42}, ours);
    send({QByteArray("bytes")}, ours);
    send({QString(1 << 20, QLatin1Char('x'))}, ours);
    send({QString::fromUtf8("\xE2\x82\xAC\0\xFF", 5)}, ours);
    // The right name on another interface, and on this interface the name with one character
    // added; neither may be delivered.
    send({q(fullName)}, "org.kesh.Davezeziv.Other");
    send({q(fullName + "x")}, ours);
    // Only this last signal is well formed, so exactly one call is expected.
    send({q(fullName)}, ours);
    flushBus();

    EXPECT_TRUE(runUntil([&] { return calls >= 1; }));
    runFor(300);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(exoticCalls, 0);
    m_center.removeObserver(token);
    m_center.removeObserver(exotic);
}

TEST_F(ZNVDarwinNotificationCenterTest, AnyNameIsDeliveredOnceAndIntact) {
    using namespace std::string_literals;
    // Rule syntax, text Qt cannot put into a rule, and names the bus cannot carry at all.
    for (const std::string& suffix :
         {"it's"s, "back\\slash"s, "a,arg1='b'"s, "\xC3\xBC"s, "\xE2\x82\xAC"s, "nul\0byte"s,
          "bad\xFF"s, std::string(600, 'n'), ""s}) {
        // uniqueName keeps each name unique, and the empty suffix is among the cases.
        const auto name = uniqueName("Syntax") + suffix;
        std::vector<std::string> received;
        const auto token = m_center.addObserverForName(
            name, {}, [&](const Notification& n) { received.push_back(n.name); });
        // A neighbour whose rule a badly quoted one would match.
        const auto neighbour = m_center.addObserverForName(
            name + "'", {}, [&](const Notification& n) { received.push_back(n.name); });
        flushBus();
        m_center.postNotificationName(name);
        EXPECT_TRUE(runUntil([&] { return !received.empty(); })) << name;
        runFor(200);
        // Exactly one delivery, carrying the prefixed name, and nothing for the neighbour.
        EXPECT_EQ(received, std::vector<std::string>{m_center.prefixedName(name)}) << name;
        m_center.removeObserver(token);
        m_center.removeObserver(neighbour);
    }
}

TEST_F(ZNVDarwinNotificationCenterTest, PrefixedNameIsVisibleOnTheBus) {
    const auto name = uniqueName("Monitored");
    auto monitor = Child::program(
        QStringLiteral("dbus-monitor"),
        {QStringLiteral("--session"), QStringLiteral("interface='org.kesh.Davezeziv.Notify'")});
    ASSERT_TRUE(monitor->waitForLine(QStringLiteral("member=NameLost")));
    m_center.postNotificationName(name);
    // dbus-monitor prints a string argument as string "…", so this line is the prefix, a dot and
    // the name.
    const QString expected =
        QStringLiteral("string \"%1.%2\"").arg(QLatin1String(kBundlePrefix), q(name));
    EXPECT_TRUE(monitor->waitForLine(expected)) << monitor->standardOutput().toStdString();
    EXPECT_TRUE(monitor->standardOutput().contains(
        QStringLiteral("path=/org/kesh/Davezeziv/Notify; interface=org.kesh.Davezeziv.Notify; "
                       "member=Posted")));
}

TEST(ZNVDarwinNotificationCenterWithoutBus, DeliversInsideTheProcessAndSaysWhyOnce) {
    auto environment = QProcessEnvironment::systemEnvironment();
    // Points the child at a bus socket path that does not exist, so the child runs without a bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/kesh-no-bus"));
    auto child = Child::helper({QStringLiteral("local"), QStringLiteral("Alone")}, environment);
    ASSERT_TRUE(child->waitForExit()) << child->standardError().toStdString();
    EXPECT_TRUE(child->standardOutput().contains(QStringLiteral("block=2 selector=2")))
        << child->standardOutput().toStdString();
    const QString error = child->standardError();
    // The notice appears exactly once, although the child registers several observers and posts
    // twice.
    EXPECT_EQ(error.count(QStringLiteral("cross-process notifications are off")), 1)
        << error.toStdString();
}

} // namespace
} // namespace kesh
