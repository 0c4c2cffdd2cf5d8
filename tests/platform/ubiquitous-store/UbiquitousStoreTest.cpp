#include "platform/ubiquitous-store/UbiquitousStore.h"

#include "platform/runloop/NotificationCenter.h"
#include "platform/ubiquitous-store/StoreChangeAnnouncer.h"
#include "platform/ubiquitous-store/StoreKeyFileName.h"
#include "tests/support/MainLoopWaiting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

namespace kesh {
namespace {

using test::runFor;
using test::runUntil;

using Reason = UbiquitousStore::ChangeReason;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "test_ubiquitous_store";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

int runHelper(const QStringList& arguments) {
    QProcess helper;
    helper.start(QStringLiteral(KESH_STORE_TEST_HELPER), arguments);
    if (!helper.waitForFinished(60000)) {
        return -1;
    }
    return helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
}

int permissionsOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : -1;
}

QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

class UbiquitousStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        ASSERT_TRUE(m_temporary.isValid());
        m_folder = m_temporary.path() + QStringLiteral("/nested/store");
    }

    QTemporaryDir m_temporary;
    QString m_folder;
};

struct Announcement {
    Reason reason;
    QStringList keys;
    std::optional<Bytes> value;
};

TEST(StoreKeyFileName, KeysMapToOneSafeNameAndBack) {
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("tokens"), QStringLiteral("tokens")},
        {QStringLiteral("a.b_c-D9"), QStringLiteral("a.b_c-D9")},
        {QStringLiteral("."), QStringLiteral("%2E")},
        {QStringLiteral(".."), QStringLiteral("%2E.")},
        {QStringLiteral(".kesh-tmp.abc"), QStringLiteral("%2Ekesh-tmp.abc")},
        {QStringLiteral("a/../b"), QStringLiteral("a%2F..%2Fb")},
        {QStringLiteral("50% off"), QStringLiteral("50%25%20off")},
        {QStringLiteral("ключ"), QStringLiteral("%D0%BA%D0%BB%D1%8E%D1%87")},
        {QStringLiteral("tab\there"), QStringLiteral("tab%09here")},
    };
    for (const auto& [key, name] : cases) {
        EXPECT_EQ(storeFileNameForKey(key), name) << key.toStdString();
        EXPECT_EQ(storeKeyForFileName(name), key) << name.toStdString();
    }
    EXPECT_EQ(storeFileNameForKey(QString()), std::nullopt);
    EXPECT_EQ(storeFileNameForKey(QString(300, QLatin1Char('k'))), std::nullopt);
}

TEST(StoreKeyFileName, ForeignFileNamesAreNoKeys) {
    for (const char* name : {".", "..", ".kesh-tmp.Ab12Cd", ".stfolder", "a%2fb", "%41", "%",
                             "ab%4", "%G1", "%FF", "%C3", "caf\xc3\xa9"}) {
        EXPECT_EQ(storeKeyForFileName(QString::fromUtf8(name)), std::nullopt) << name;
    }
}

TEST_F(UbiquitousStoreTest, StoresPrivateFilesAndRemovesThem) {
    UbiquitousStore store(m_folder);
    EXPECT_TRUE(store.isSignedIn());
    EXPECT_EQ(permissionsOf(m_folder), 0700);
    EXPECT_EQ(permissionsOf(m_temporary.path() + QStringLiteral("/nested")), 0700);
    EXPECT_EQ(store.data(QStringLiteral("tokens")), std::nullopt);

    const Bytes payload = bytesFromString(std::string("\x00\x01payload\xff", 11));
    ASSERT_TRUE(store.setData(payload, QStringLiteral("tokens")));
    ASSERT_TRUE(store.setData(bytesFromString("odd"), QStringLiteral("../x y")));
    EXPECT_EQ(store.data(QStringLiteral("tokens")), payload);
    EXPECT_EQ(folderEntries(m_folder),
              (QStringList{QStringLiteral("%2E.%2Fx%20y"), QStringLiteral("tokens")}));
    EXPECT_EQ(permissionsOf(m_folder + QStringLiteral("/tokens")), 0600);

    // A fresh store (another launch) reads what the first one wrote.
    UbiquitousStore again(m_folder);
    EXPECT_EQ(again.data(QStringLiteral("tokens")), payload);
    EXPECT_EQ(again.data(QStringLiteral("../x y")), bytesFromString("odd"));

    ASSERT_TRUE(store.removeObject(QStringLiteral("tokens")));
    EXPECT_TRUE(store.removeObject(QStringLiteral("tokens")));
    EXPECT_EQ(store.data(QStringLiteral("tokens")), std::nullopt);
    EXPECT_EQ(folderEntries(m_folder), QStringList{QStringLiteral("%2E.%2Fx%20y")});

    EXPECT_FALSE(store.setData(payload, QString()));
    EXPECT_FALSE(store.setData(Bytes(UbiquitousStore::maxValueSize + 1), QStringLiteral("big")));
}

TEST_F(UbiquitousStoreTest, UnusableFolderIsNotSignedIn) {
    QFile blocker(m_temporary.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UbiquitousStore store(blocker.fileName() + QStringLiteral("/store"));
    EXPECT_FALSE(store.isSignedIn());
    EXPECT_FALSE(store.synchronize());
    EXPECT_FALSE(store.setData(bytesFromString("x"), QStringLiteral("tokens")));
    EXPECT_EQ(store.data(QStringLiteral("tokens")), std::nullopt);
}

TEST_F(UbiquitousStoreTest, FolderComesFromCommandLineThenEnvironmentThenXdg) {
    const QByteArray savedStore = qgetenv("KESH_STORE_DIR");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_temporary.path()));
    qunsetenv("KESH_STORE_DIR");
    EXPECT_EQ(UbiquitousStore::resolveFolder(),
              m_temporary.path() + QStringLiteral("/kesh-davezeziv/ubiquitous-store"));
    qputenv("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(UbiquitousStore::resolveFolder(),
              QDir::homePath() + QStringLiteral("/.local/share/kesh-davezeziv/ubiquitous-store"));
    qputenv("KESH_STORE_DIR", "/from/environment");
    EXPECT_EQ(UbiquitousStore::resolveFolder(), QStringLiteral("/from/environment"));
    EXPECT_EQ(UbiquitousStore::resolveFolder(QStringLiteral("/from/command/line")),
              QStringLiteral("/from/command/line"));
    qputenv("KESH_STORE_DIR", savedStore);
    qputenv("XDG_DATA_HOME", savedData);
}

TEST_F(UbiquitousStoreTest, LeftoversOfDeadWritersAreCleanedUp) {
    ASSERT_TRUE(QDir().mkpath(m_folder));
    const QString stale = m_folder + QStringLiteral("/.kesh-tmp.Stale1");
    const QString fresh = m_folder + QStringLiteral("/.kesh-tmp.Fresh1");
    for (const QString& path : {stale, fresh}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const struct timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(stale).constData(), hourAgo, 0), 0);

    UbiquitousStore store(m_folder);
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(fresh)); // may belong to a writer at work right now
}

TEST_F(UbiquitousStoreTest, PostsChangesOnTheNotificationCentre) {
    UbiquitousStore store(m_folder);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    std::vector<Notification> heard;
    ObserverToken observer = center.addObserver(ubiquitousStoreDidChangeExternallyNotification,
                                                &store, ObserverQueue::Posting,
                                                [&](const Notification& n) { heard.push_back(n); });
    announceStoreChanges(store, center);

    ASSERT_EQ(runHelper({QStringLiteral("set"), m_folder, QStringLiteral("tokens"),
                         QStringLiteral("theirs")}),
              0);
    ASSERT_TRUE(runUntil([&] { return !heard.empty(); }, 30000));
    EXPECT_EQ(heard[0].object, &store);
    EXPECT_EQ(std::any_cast<int>(heard[0].userInfo.at(ubiquitousStoreChangeReasonKey)),
              ubiquitousStoreServerChange);
    EXPECT_EQ(std::any_cast<std::vector<std::string>>(
                  heard[0].userInfo.at(ubiquitousStoreChangedKeysKey)),
              std::vector<std::string>{"tokens"});
    store.setChangeHandler({});
}

TEST_F(UbiquitousStoreTest, AnnouncesChangesOfOtherProcessesButNotItsOwn) {
    UbiquitousStore store(m_folder);
    std::vector<Announcement> heard;
    store.setChangeHandler([&](Reason reason, const QStringList& keys) {
        heard.push_back({reason, keys, store.data(keys.value(0))});
    });

    ASSERT_TRUE(store.setData(bytesFromString("mine"), QStringLiteral("tokens")));
    runFor(3 * UbiquitousStore::defaultSettleInterval.count());
    EXPECT_TRUE(heard.empty());

    ASSERT_EQ(runHelper({QStringLiteral("set"), m_folder, QStringLiteral("tokens"),
                         QStringLiteral("theirs")}),
              0);
    ASSERT_TRUE(runUntil([&] { return !heard.empty(); }, 30000));
    EXPECT_EQ(heard[0].reason, Reason::serverChange);
    EXPECT_EQ(heard[0].keys, QStringList{QStringLiteral("tokens")});
    EXPECT_EQ(heard[0].value, bytesFromString("theirs"));

    // A sync tool removes the file; later it drops in something too large to be a payload.
    ASSERT_TRUE(QFile::remove(m_folder + QStringLiteral("/tokens")));
    ASSERT_TRUE(runUntil([&] { return heard.size() >= 2; }, 30000));
    EXPECT_EQ(heard[1].keys, QStringList{QStringLiteral("tokens")});
    EXPECT_EQ(heard[1].value, std::nullopt);

    QFile huge(m_folder + QStringLiteral("/tokens"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(UbiquitousStore::maxValueSize + 1));
    huge.close();
    ASSERT_TRUE(runUntil([&] { return heard.size() >= 3; }, 30000));
    EXPECT_EQ(heard[2].value, std::nullopt);
    EXPECT_EQ(store.data(QStringLiteral("tokens")), std::nullopt);

    // Files that are no keys stay unannounced.
    QFile foreign(m_folder + QStringLiteral("/.syncthing.tokens.tmp"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("x");
    foreign.close();
    runFor(3 * UbiquitousStore::defaultSettleInterval.count());
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(UbiquitousStoreTest, SlowInPlaceWriteIsAnnouncedOnceWhenComplete) {
    UbiquitousStore store(m_folder);
    const Bytes old = bytesFromString("old");
    ASSERT_TRUE(store.setData(old, QStringLiteral("tokens")));
    std::vector<Announcement> heard;
    store.setChangeHandler([&](Reason reason, const QStringList& keys) {
        heard.push_back({reason, keys, store.data(QStringLiteral("tokens"))});
    });

    constexpr int pieces = 25;
    constexpr int pieceSize = 40000;
    const Bytes complete(std::size_t{pieces} * pieceSize, 'n');
    QProcess writer;
    writer.start(QStringLiteral(KESH_STORE_TEST_HELPER),
                 {QStringLiteral("slow-write"), m_folder + QStringLiteral("/tokens"),
                  QString::number(pieces), QString::number(pieceSize), QStringLiteral("20")});
    ASSERT_TRUE(writer.waitForStarted());
    // Meanwhile a reader sees the old value or the whole new one, never a part.
    ASSERT_TRUE(runUntil(
        [&] {
            const std::optional<Bytes> now = store.data(QStringLiteral("tokens"));
            EXPECT_TRUE(now == old || now == complete);
            return writer.state() == QProcess::NotRunning;
        },
        30000));
    ASSERT_EQ(writer.exitCode(), 0);
    ASSERT_TRUE(runUntil([&] { return !heard.empty(); }, 30000));
    runFor(3 * UbiquitousStore::defaultSettleInterval.count());

    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].keys, QStringList{QStringLiteral("tokens")});
    EXPECT_EQ(heard[0].value, complete);
}

TEST_F(UbiquitousStoreTest, WriterKilledMidWriteLeavesOldOrNewContents) {
    constexpr std::size_t size = 2 * 1024 * 1024;
    constexpr int rounds = 100;
    {
        UbiquitousStore store(m_folder);
        ASSERT_TRUE(store.setData(Bytes(size, 'z'), QStringLiteral("tokens")));
    }
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delayMs(0, 40);
    const QString path = m_folder + QStringLiteral("/tokens");
    for (int round = 0; round < rounds; ++round) {
        QProcess writer;
        writer.start(
            QStringLiteral(KESH_STORE_TEST_HELPER),
            {QStringLiteral("hammer"), m_folder, QStringLiteral("tokens"), QString::number(size)});
        ASSERT_TRUE(writer.waitForStarted());
        QThread::msleep(static_cast<unsigned long>(delayMs(random)));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(60000));

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "round " << round;
        const QByteArray contents = file.readAll();
        ASSERT_EQ(static_cast<std::size_t>(contents.size()), size) << "round " << round;
        ASSERT_EQ(contents.count(contents.front()), contents.size()) << "round " << round;
        EXPECT_EQ(permissionsOf(path), 0600);
    }
    // The next launch reads the surviving value through the store.
    UbiquitousStore store(m_folder);
    const std::optional<Bytes> value = store.data(QStringLiteral("tokens"));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->size(), size);
}

} // namespace
} // namespace kesh
