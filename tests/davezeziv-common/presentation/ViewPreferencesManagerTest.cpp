/*
 * Tests the preferences manager behind a code display. It covers how formatCode groups a code with
 * a separator, and how the getters fall back from stored values to a defaults file and then to
 * built-in values. It also covers how each setter writes the store, flushes it to its file and
 * posts a change name. RecordingCenter stands in for the notification centre and snapshots the
 * store file at every post, so a test can check that the file was written before the announcement.
 * The fixture builds a fresh store per test through makeManager, which must run before m_manager
 * or m_center is used, and the Darwin tests go through the real cross-process centre.
 */
#include "davezeziv-common/presentation/ViewPreferencesManager.h"

#include "davezeziv-common/presentation/DefaultsResource.h"
#include "platform/defaults/SharedDefaults.h"
#include "platform/notify/ZNVDarwinNotificationCenter.h"
#include "tests/support/MainLoopWaiting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kesh {
namespace {

using test::runFor;
using test::runUntil;

using Manager = ViewPreferencesManager;

// The two names the manager posts, one for the separator and one for the colour setting; the
// animation setting has no name, which is why no expected post list ever includes one.
const std::string kSeparatorName{Manager::separatorStringDidChangeDarwinNotification};
const std::string kColourName{Manager::changeColorWhenCodeWillChangeDidChangeDarwinNotification};

// Reads the file as it is at this moment; an empty path (a centre built without a store) or a file
// that cannot be opened yields empty bytes rather than a failure.
QByteArray fileContent(const QString& path) {
    if (path.isEmpty()) {
        return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Records every post together with what the store's file held at that moment.
class RecordingCenter final : public ZNVNotificationCenter {
public:
    // One announcement, paired with the store file's bytes at the instant it was posted.
    struct Post {
        std::string name;
        QByteArray file;
    };

    explicit RecordingCenter(QString filePath)
        : m_filePath(std::move(filePath)) {}

    std::vector<Post> posts;

    // Only posting matters to these tests: observer registration does nothing and hands back a
    // null token.
    ZNVObserverToken addObserverForName(std::string_view, ZNVQueue, Handler) override {
        return nullptr;
    }
    void addObserver(QObject*, Handler, std::string_view) override {}
    void removeObserver(const void*) override {}
    void removeObserver(const void*, std::string_view) override {}
    // Routes a full notification through postNotificationName, so both ways of posting are
    // recorded identically.
    void postNotification(const Notification& notification) override {
        postNotificationName(notification.name);
    }
    void postNotificationName(std::string_view name) override {
        posts.push_back({std::string(name), fileContent(m_filePath)});
    }

    // Names only, in posting order, for comparison with an expected sequence.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const Post& post : posts) {
            result.push_back(post.name);
        }
        return result;
    }

private:
    QString m_filePath;
};

class ViewPreferencesManagerTest : public ::testing::Test {
protected:
    // The shipped defaults unless told otherwise.
    void makeManager(const QString& defaultsPath = DefaultsResource::locate()) {
        // ASSERT_NE returns only from this helper, not from the calling test; each call replaces
        // the previous store, centre and manager.
        auto store = Manager::openPreferenceStore(m_folder.path());
        ASSERT_NE(store, nullptr);
        // The centre is given the store's own file path, so every post snapshots exactly what this
        // store has written.
        m_filePath = store->filePath();
        m_center = std::make_shared<RecordingCenter>(m_filePath);
        m_manager = std::make_unique<Manager>(std::move(store), m_center, defaultsPath);
    }

    // A fresh temporary directory per test, so stores from different tests never share a file.
    QTemporaryDir m_folder;
    QString m_filePath;
    std::shared_ptr<RecordingCenter> m_center;
    std::unique_ptr<Manager> m_manager;
};

// Separators are placed by UTF-16 unit count, as the emoji cases show: the emoji plus "1" is three
// units, so the first separator follows "1" and the second follows "234". A code of three units or
// fewer gets none, and "1234" gets only the first.
TEST(ViewPreferencesFormatTest, InsertsTheSeparatorAfterTheThirdAndSixthUnit) {
    struct Case {
        const char* code;
        const char* separator;
        const char* expected;
    };
    const Case cases[] = {
        {"123456", "", "123456"},
        {"12345678", "", "12345678"},
        {"123456", " ", "123 456"},
        {"1234567", " ", "123 4567"},
        {"12345678", " ", "123 456 78"},
        {"12345678", "--", "123--456--78"},
        {"123", " ", "123"},
        {"12", "-", "12"},
        {"", "-", ""},
        {"1234", "-", "123-4"},
        {"123456789", " · ", "123 · 456 · 789"},
        // U+1F600 is two UTF-16 units: a second insertion counted in code points would land
        // one place further on.
        {"12345678", "\xF0\x9F\x98\x80",
         "123\xF0\x9F\x98\x80"
         "456\xF0\x9F\x98\x80"
         "78"},
        {"\xF0\x9F\x98\x80"
         "12345",
         " ",
         "\xF0\x9F\x98\x80"
         "1 2345"},
        {"\xF0\x9F\x98\x80"
         "123456",
         " ",
         "\xF0\x9F\x98\x80"
         "1 234 56"},
    };
    // The code and separator are streamed into the failure message to identify which case failed.
    for (const Case& c : cases) {
        EXPECT_EQ(Manager::formatCode(c.code, c.separator), c.expected)
            << c.code << " / '" << c.separator << "'";
    }
}

// Shipped defaults: empty separator, colour change off and animation on; the setter then overrides
// the default for animation.
TEST_F(ViewPreferencesManagerTest, WithoutStoredValuesReadsTheShippedDefaults) {
    makeManager();
    EXPECT_EQ(m_manager->getSeparatorString(), "");
    EXPECT_FALSE(m_manager->getChangeColorWhenCodeWillChange());
    EXPECT_TRUE(m_manager->getAnimateCodeChanges());

    m_manager->setAnimateCodeChanges(false);
    EXPECT_FALSE(m_manager->getAnimateCodeChanges());
}

// None of these paths gives a usable defaults resource, so every reading falls through to the
// built-in values, where animation is off, unlike the shipped default.
TEST_F(ViewPreferencesManagerTest, WithoutDefaultsResourceReadsBuiltInValues) {
    for (const QString& path :
         {QString(), m_folder.filePath(QStringLiteral("absent.plist")), m_filePath}) {
        makeManager(path);
        EXPECT_EQ(m_manager->getSeparatorString(), "");
        EXPECT_FALSE(m_manager->getChangeColorWhenCodeWillChange());
        EXPECT_FALSE(m_manager->getAnimateCodeChanges());
    }
}

// Setting the same value twice still posts twice, so a post follows every call, not every change;
// the two animation calls post nothing, giving four names for six calls.
TEST_F(ViewPreferencesManagerTest, SettersStoreFlushThenAnnounceOncePerCall) {
    makeManager();

    m_manager->setSeparatorString("--");
    EXPECT_EQ(m_manager->getSeparatorString(), "--");
    m_manager->setSeparatorString("--");
    m_manager->setChangeColorWhenCodeWillChange(true);
    EXPECT_TRUE(m_manager->getChangeColorWhenCodeWillChange());
    m_manager->setChangeColorWhenCodeWillChange(true);
    m_manager->setAnimateCodeChanges(false);
    m_manager->setAnimateCodeChanges(false);
    EXPECT_FALSE(m_manager->getAnimateCodeChanges());

    EXPECT_EQ(m_center->names(),
              (std::vector<std::string>{kSeparatorName, kSeparatorName, kColourName, kColourName}));
    // The file already held the new value when each announcement went out.
    EXPECT_TRUE(m_center->posts.at(0).file.contains("separatorString=--"));
    // Index 2 is the first colour post, after the two separator posts.
    EXPECT_TRUE(m_center->posts.at(2).file.contains("changeColorWhenCodeWillChange=true"));
}

// Passing false as the second argument skips the flush but not the announcement, and the getters
// still return the new values without a flush.
TEST_F(ViewPreferencesManagerTest, UnsynchronizedSetterStillAnnounces) {
    makeManager();
    m_manager->setSeparatorString(" ", false);
    m_manager->setChangeColorWhenCodeWillChange(true, false);
    m_manager->setAnimateCodeChanges(false, false);
    EXPECT_EQ(m_center->names(), (std::vector<std::string>{kSeparatorName, kColourName}));
    EXPECT_EQ(m_manager->getSeparatorString(), " ");
    EXPECT_TRUE(m_manager->getChangeColorWhenCodeWillChange());
    EXPECT_FALSE(m_manager->getAnimateCodeChanges());
}

TEST_F(ViewPreferencesManagerTest, ResetWritesDefaultsFlushesAndAnnouncesSeparatorThenColour) {
    // Without the resource, so that the readings come from what reset wrote.
    makeManager(QString());
    m_manager->setSeparatorString("-");
    m_manager->setChangeColorWhenCodeWillChange(true);
    m_manager->setAnimateCodeChanges(false);
    // Clearing here leaves only what resetToDefault itself posts.
    m_center->posts.clear();

    m_manager->resetToDefault();

    EXPECT_EQ(m_manager->getSeparatorString(), "");
    EXPECT_FALSE(m_manager->getChangeColorWhenCodeWillChange());
    // Without a resource the built-in reading for animation is false, so this true can only come
    // from the value reset stored.
    EXPECT_TRUE(m_manager->getAnimateCodeChanges());
    // Reset announces the separator, then the colour, and nothing for animation.
    ASSERT_EQ(m_center->names(), (std::vector<std::string>{kSeparatorName, kColourName}));
    // Every post already sees the reset values in the file, so the write and the flush finish
    // before the first announcement.
    for (const RecordingCenter::Post& post : m_center->posts) {
        EXPECT_TRUE(post.file.contains("changeColorWhenCodeWillChange=false")) << post.name;
        EXPECT_TRUE(post.file.contains("animateCodeChanges=true")) << post.name;
        EXPECT_FALSE(post.file.contains("separatorString=-")) << post.name;
    }
}

TEST_F(ViewPreferencesManagerTest, ReadsWhatAnotherProgramWroteWithoutBeingTold) {
    makeManager();
    EXPECT_EQ(m_manager->getSeparatorString(), "");
    // Written behind the store's back, as the other program's store would.
    QFile file(m_filePath);
    // Truncating replaces the whole file and no call tells the manager, yet the getters below see
    // the change, so each read reflects the file as it now stands; the quotes keep the separator's
    // space.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[General]\nseparatorString=\" \"\nchangeColorWhenCodeWillChange=true\n"
               "animateCodeChanges=false\n");
    file.close();
    EXPECT_EQ(m_manager->getSeparatorString(), " ");
    EXPECT_TRUE(m_manager->getChangeColorWhenCodeWillChange());
    EXPECT_FALSE(m_manager->getAnimateCodeChanges());
}

TEST_F(ViewPreferencesManagerTest, FallsBackToTheStandardSuiteWhenTheSharedOneCannotOpen) {
    // A folder in the shared suite's place keeps its file from being made.
    ASSERT_TRUE(QDir(m_folder.path())
                    .mkdir(QString::fromUtf8(Manager::sharedSuiteName.data(),
                                             Manager::sharedSuiteName.size()) +
                           QStringLiteral(".ini")));
    // With the shared suite blocked, makeManager gets the standard suite's file in the same
    // folder, and setting and reading still work there.
    makeManager();
    EXPECT_TRUE(m_filePath.endsWith(QStringLiteral("/org.kesh.Davezeziv.ini")))
        << qPrintable(m_filePath);
    m_manager->setSeparatorString("-");
    EXPECT_EQ(m_manager->getSeparatorString(), "-");
}

// With a null store nothing is kept: the "-" setter and the true animation setter leave the
// built-in readings even though the shipped resource path is given. Posts still go out: separator
// for the setter, then separator and colour for reset.
TEST_F(ViewPreferencesManagerTest, NoStoreKeepsBuiltInValuesAndStillAnnounces) {
    auto center = std::make_shared<RecordingCenter>(QString());
    Manager manager(nullptr, center, DefaultsResource::locate());
    manager.setSeparatorString("-");
    manager.setAnimateCodeChanges(true);
    manager.resetToDefault();
    EXPECT_EQ(manager.getSeparatorString(), "");
    EXPECT_FALSE(manager.getAnimateCodeChanges());
    EXPECT_EQ(center->names(),
              (std::vector<std::string>{kSeparatorName, kSeparatorName, kColourName}));
}

// Through the real prefixed centre, observed the way the other program observes.
class ViewPreferencesDarwinTest : public ::testing::Test {
protected:
    // Observers are registered before the manager exists so no post is missed; the handler reads
    // m_manager, which is set later in SetUp but before any test posts.
    void SetUp() override {
        // The manager posts through a prefix wrapper around this centre, which is why the received
        // names carry the "org.kesh.Davezeziv." prefix checked below.
        auto center = ZNVDarwinNotificationCenter::otpDarwinNotificationCenter();
        for (const std::string& name : {kSeparatorName, kColourName}) {
            m_tokens.push_back(
                center.addObserverForName(name, {}, [this](const Notification& notification) {
                    m_received.push_back(
                        {notification.name, fileContent(m_manager->store()->filePath())});
                }));
        }
        auto store = Manager::openPreferenceStore(m_folder.path());
        ASSERT_NE(store, nullptr);
        m_manager = std::make_unique<Manager>(
            std::move(store), std::make_shared<ZNVNotificationCenterPrefixWrapper>(center),
            QString());
    }
    // Each token is removed so that the handler, which captures this, cannot fire after the
    // fixture is destroyed.
    void TearDown() override {
        auto center = ZNVDarwinNotificationCenter::otpDarwinNotificationCenter();
        for (const ZNVObserverToken& token : m_tokens) {
            center.removeObserver(token);
        }
    }

    std::vector<std::string> receivedNames() const {
        std::vector<std::string> names;
        for (const auto& [name, file] : m_received) {
            names.push_back(name);
        }
        return names;
    }

    QTemporaryDir m_folder;
    std::unique_ptr<Manager> m_manager;
    std::vector<ZNVObserverToken> m_tokens;
    // Each delivered name with the store file's bytes as they were when it arrived.
    std::vector<std::pair<std::string, QByteArray>> m_received;
};

// Across the bus, names carry no order relative to each other (the recording-centre tests above
// pin the order in which the manager posts); what matters here is the prefix, that each name
// arrives once, and that the file already holds the new value when it does.
TEST_F(ViewPreferencesDarwinTest, SettersArePostedUnderThePrefixAfterTheFlush) {
    m_manager->setAnimateCodeChanges(false);
    m_manager->setSeparatorString("--");
    m_manager->setChangeColorWhenCodeWillChange(true);
    // Waits for both names, then keeps the loop running with a predicate that is never true, so
    // any duplicate or extra delivery arrives before the count is checked.
    ASSERT_TRUE(runUntil([this] { return m_received.size() >= 2; }));
    runUntil([] { return false; }, 300);

    std::map<std::string, QByteArray> byName(m_received.begin(), m_received.end());
    // Two deliveries under two distinct names means each name arrived exactly once; the animation
    // setter adds none.
    ASSERT_EQ(m_received.size(), 2u);
    ASSERT_EQ(byName.size(), 2u);
    EXPECT_TRUE(byName.at("org.kesh.Davezeziv." + kSeparatorName).contains("separatorString=--"));
    EXPECT_TRUE(byName.at("org.kesh.Davezeziv." + kColourName)
                    .contains("changeColorWhenCodeWillChange=true"));
}

TEST_F(ViewPreferencesDarwinTest, ResetIsPostedUnderThePrefix) {
    m_manager->resetToDefault();
    ASSERT_TRUE(runUntil([this] { return m_received.size() >= 2; }));
    runUntil([] { return false; }, 300);
    std::vector<std::string> names = receivedNames();
    // Sorted because arrival order across the bus is not fixed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"org.kesh.Davezeziv." + kColourName,
                                               "org.kesh.Davezeziv." + kSeparatorName}));
}

// sharedManager returns the same object on each call, and formatCodeWithSeparator formats with
// that object's current separator; the test ends by setting the empty separator, matching the
// shipped default.
TEST(ViewPreferencesSharedManagerTest, FormatsWithTheSharedSeparator) {
    Manager& manager = Manager::sharedManager();
    EXPECT_EQ(&manager, &Manager::sharedManager());
    manager.setSeparatorString(" ");
    EXPECT_EQ(Manager::formatCodeWithSeparator("12345678"), "123 456 78");
    manager.setSeparatorString("");
    EXPECT_EQ(Manager::formatCodeWithSeparator("12345678"), "12345678");
}

} // namespace
} // namespace kesh
