/*
 * Runs an iCloudManager in this process and a ManagerPeer child process on the same store and
 * config folders, then checks which notifications cross between them over the session bus. The
 * peer's output lines are keyed by "note " plus a notification name, so widget.count and
 * waitForCount measure what the other program received. The ignore counters hold this process's
 * own posts whose echoes it must still skip. Tests wait for those counters to reach zero and then
 * drain, so late deliveries are counted before the assertions.
 */
#include "davezeziv-common/sync/iCloudManager.h"
#include "tests/davezeziv-common/sync/ManagerPeer.h"
#include "tests/davezeziv-common/sync/iCloudManagerTestSupport.h"
#include "tests/platform/notify/NotifyTestSupport.h"

#include <gtest/gtest.h>

namespace kesh::test {
namespace {

using Manager = iCloudManager;

const QString kExternalSettings =
    QStringLiteral("note ") + QLatin1String(Manager::didChangeSettingsExternallyNotification);
const QString kExternalAskEachTime =
    QStringLiteral("note ") + QLatin1String(Manager::didChangeAskEachTimeExternallyNotification);
const QString kRecordsChanged =
    QStringLiteral("note ") + QLatin1String(Manager::tokenRecordsDidChangeExternallyNotification);

// This process plays the application, the peer the today panel; both on the same profile and
// the real session bus and keychain.
class iCloudManagerCrossProcessTest : public ManagerTestBase {
protected:
    // Without a session bus, notifications cannot travel between the two processes, so the test is
    // skipped instead of failing.
    void SetUp() override {
        ManagerTestBase::SetUp();
        if (!hasSessionBus()) {
            GTEST_SKIP() << "no session bus";
        }
    }
};

// One enable must reach the peer exactly once. Locally, it must produce only the plain settings
// notification, never the external one.
TEST_F(iCloudManagerCrossProcessTest, EnablingReachesTheOtherProgramOnceAndNotItsOwnObserver) {
    phoneWrites(sampleRecords(2), "right");
    // Settled before anyone looks, so that no store announcement adds a read.
    runFor(700);
    Manager application(configuration());
    application.start();
    ManagerPeer widget(storeFolder(), configFolder());
    ASSERT_TRUE(widget.waitUntilStarted());
    // The peer answers a command with its state. "records=none" shows it read nothing before sync
    // was enabled here.
    ASSERT_TRUE(
        widget.command(QStringLiteral("passcode typed")).startsWith(QLatin1String("records=none")));
    NotificationRecorder heard(application);

    application.enableiCloudWithPassword("right", true);
    // Enabling posts once and counts one echo to skip. The count falling back to zero shows this
    // process received its own post and ignored it.
    EXPECT_EQ(application.iCloudSettingsIgnoreCount(), 1);
    ASSERT_TRUE(widget.waitForCount(kExternalSettings, 1));
    ASSERT_TRUE(runUntil([&] { return application.iCloudSettingsIgnoreCount() == 0; }));
    drain();

    // The widget forgot what it knew, read the records with the saved passcode, then said so.
    const QString line = widget.lines(kExternalSettings).constFirst();
    EXPECT_TRUE(line.contains(QLatin1String("records=2 passcode=none"))) << line.toStdString();
    EXPECT_EQ(widget.count(kRecordsChanged), 1);
    EXPECT_EQ(widget.count(kExternalSettings), 1);
    // The skipped echo never reaches local observers as an external change; only the direct local
    // notification is heard.
    EXPECT_EQ(heard.count(Manager::didChangeSettingsExternallyNotification), 0);
    EXPECT_EQ(heard.count(Manager::didChangeSettingsNotification), 1);
}

TEST_F(iCloudManagerCrossProcessTest, EveryTransitionReachesTheOtherProgramExactlyOnce) {
    phoneWrites(sampleRecords(2), "right");
    Manager application(configuration());
    application.start();
    ManagerPeer widget(storeFolder(), configFolder());
    ASSERT_TRUE(widget.waitUntilStarted());

    // heardAs names which notification the peer should receive for the step.
    struct Step {
        const char* what;
        std::function<void()> run;
        const QString& heardAs;
    };
    // Settings-wide transitions are heard as the settings notification, and saved-passcode changes
    // as the ask-each-time one.
    const std::vector<Step> steps{
        {"enable, asking each time", [&] { application.enableiCloudWithPassword("right", false); },
         kExternalSettings},
        {"save the passcode", [&] { application.setSavedPasscode("right"); }, kExternalAskEachTime},
        {"ask each time", [&] { application.setSavedPasscode(std::nullopt); },
         kExternalAskEachTime},
        {"save again", [&] { application.setSavedPasscode("right"); }, kExternalAskEachTime},
        {"write the records", [&] { application.setTokenRecords(sampleRecords(3)); },
         kExternalSettings},
        {"disable", [&] { application.disableiCloud(); }, kExternalSettings},
        {"enable", [&] { application.enableiCloudWithPassword("right", true); }, kExternalSettings},
        {"reset", [&] { application.resetiCloudData(); }, kExternalSettings},
    };
    int settings = 0;
    int askEachTime = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        (&step.heardAs == &kExternalSettings ? settings : askEachTime) += 1;
        // Each step's cumulative count must arrive before the next step runs, so every transition
        // is confirmed on its own.
        ASSERT_TRUE(widget.waitForCount(
            step.heardAs, &step.heardAs == &kExternalSettings ? settings : askEachTime));
    }
    ASSERT_TRUE(runUntil([&] {
        return application.iCloudSettingsIgnoreCount() == 0 &&
               application.iCloudAskEachTimeIgnoreCount() == 0;
    }));
    drain();
    EXPECT_EQ(widget.count(kExternalSettings), settings);
    EXPECT_EQ(widget.count(kExternalAskEachTime), askEachTime);
    // After the final reset, the peer holds no records or passcode and sees sync as off.
    EXPECT_TRUE(widget.state().contains(QLatin1String("records=none passcode=none enabled=0")));
}

// Two identical posts in a row both reach the peer, and both echoes are skipped here, none
// surfacing as an external change.
TEST_F(iCloudManagerCrossProcessTest, TwoPostsInARowAreBothSkippedHereAndBothHandledThere) {
    Manager application(configuration());
    application.start();
    ManagerPeer widget(storeFolder(), configFolder());
    ASSERT_TRUE(widget.waitUntilStarted());
    NotificationRecorder heard(application);

    application.setSavedPasscode(std::nullopt);
    application.setSavedPasscode(std::nullopt);
    EXPECT_EQ(application.iCloudAskEachTimeIgnoreCount(), 2);
    ASSERT_TRUE(widget.waitForCount(kExternalAskEachTime, 2));
    ASSERT_TRUE(runUntil([&] { return application.iCloudAskEachTimeIgnoreCount() == 0; }));
    drain();
    EXPECT_EQ(heard.count(Manager::didChangeAskEachTimeExternallyNotification), 0);
    EXPECT_EQ(widget.count(kExternalAskEachTime), 2);
}

TEST_F(iCloudManagerCrossProcessTest, AChangeElsewhereMakesAnAskEachTimeProgramAskAgain) {
    phoneWrites(sampleRecords(1), "right");
    Manager application(configuration());
    application.start();
    application.enableiCloudWithPassword("right", false);
    ManagerPeer widget(storeFolder(), configFolder());
    ASSERT_TRUE(widget.waitUntilStarted());
    EXPECT_TRUE(widget.command(QStringLiteral("passcode right"))
                    .startsWith(QLatin1String("records=1 passcode=right")));
    NotificationRecorder heard(application);

    // The widget changes the mode; the application hears it and forgets its passcode.
    EXPECT_TRUE(widget.command(QStringLiteral("saved -")).contains(QLatin1String("askCount=1")));
    ASSERT_TRUE(runUntil(
        [&] { return heard.count(Manager::didChangeAskEachTimeExternallyNotification) == 1; }));
    // On hearing the mode change, the application drops both the passcode it held and the records
    // read with it.
    EXPECT_FALSE(application.passcode());
    EXPECT_FALSE(application.tokenRecords());
    drain();
    EXPECT_EQ(heard.count(Manager::didChangeAskEachTimeExternallyNotification), 1);
    EXPECT_TRUE(widget.state().contains(QLatin1String("askCount=0")));
}

// A store change made by neither program must be read and announced once in each.
TEST_F(iCloudManagerCrossProcessTest, ThePhonesChangeIsReadByBothPrograms) {
    phoneWrites(sampleRecords(1), "right");
    Manager application(configuration());
    application.enableiCloudWithPassword("right", true);
    application.start();
    ManagerPeer widget(storeFolder(), configFolder());
    ASSERT_TRUE(widget.waitUntilStarted());
    // Letting the first read settle keeps it from counting as the change under test.
    runFor(700);
    drain();
    NotificationRecorder heard(application);
    // The peer's earlier announcements are counted so only the new one is measured.
    const int widgetBefore = widget.count(kRecordsChanged);

    phoneWrites(sampleRecords(4), "right");
    ASSERT_TRUE(widget.waitForCount(kRecordsChanged, widgetBefore + 1));
    ASSERT_TRUE(runUntil(
        [&] { return heard.count(Manager::tokenRecordsDidChangeExternallyNotification) == 1; }));
    // The extra wait gives any duplicate announcement time to arrive before the counts are
    // checked.
    runFor(700);
    EXPECT_EQ(widget.count(kRecordsChanged), widgetBefore + 1);
    EXPECT_TRUE(widget.lines(kRecordsChanged).constLast().contains(QLatin1String("records=4")));
    EXPECT_EQ(heard.total(), 1);
    EXPECT_EQ(application.tokenRecords(), std::optional(sampleRecords(4)));
}

} // namespace
} // namespace kesh::test
