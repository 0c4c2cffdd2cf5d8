/*
 * Checks SharedDefaults against its settings file and against a second process. open(suite,
 * folder) creates the folder chain with mode 0700 and keeps the values in suite.ini with mode
 * 0600. objectForKey and boolForKey look at stored values first, then registered defaults, and
 * otherwise give an invalid QVariant or false. synchronize both writes this instance's changes and
 * brings in what other processes wrote; the tests check this by running the helper program's set,
 * expect and fill commands through QProcess. Each test works in its own temporary directory.
 */
#include "platform/defaults/SharedDefaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kesh {
namespace {

// The suite name is also the file's base name, so it must pass the plain-file-name check tested
// below.
const QString suite = QStringLiteral("group.org.kesh.Davezeziv");

// Masks in the setuid, setgid and sticky bits as well as the permissions, so an extra special bit
// also fails the comparisons; a path stat cannot reach gives -1, which matches no expected mode.
int permissionsOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : -1;
}

QStringList helperArguments(const char* command, const QString& folder, const QString& key,
                            const QString& text) {
    return {QString::fromLatin1(command), folder, suite, key, text};
}

// Waits up to 60 seconds. A timeout or a crash gives -1; otherwise the helper's exit code is
// returned, where 0 means the set succeeded or the expected text matched.
int runHelper(const QStringList& arguments) {
    QProcess helper;
    helper.start(QStringLiteral(KESH_DEFAULTS_TEST_HELPER), arguments);
    if (!helper.waitForFinished(60000)) {
        return -1;
    }
    return helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
}

class SharedDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_temporary.isValid());
        // Two levels below the temporary directory, so open must create both config and
        // kesh-davezeziv; the first test checks that both are 0700.
        m_folder = m_temporary.path() + QStringLiteral("/config/kesh-davezeziv");
    }

    QTemporaryDir m_temporary;
    QString m_folder;
};

TEST_F(SharedDefaultsTest, ReadsStoredValuesThenRegisteredDefaultsThenFalse) {
    auto defaults = SharedDefaults::open(suite, m_folder);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->filePath(), m_folder + QLatin1Char('/') + suite + QStringLiteral(".ini"));
    EXPECT_EQ(permissionsOf(m_folder), 0700);
    EXPECT_EQ(permissionsOf(m_temporary.path() + QStringLiteral("/config")), 0700);

    // The key is neither stored nor registered, so the bool reads false and the object is an
    // invalid QVariant.
    EXPECT_FALSE(defaults->boolForKey(QStringLiteral("iCloudEnabled")));
    EXPECT_FALSE(defaults->objectForKey(QStringLiteral("iCloudSyncLastError")).isValid());

    defaults->registerDefaults({{QStringLiteral("animateCodeChanges"), true},
                                {QStringLiteral("separatorString"), QStringLiteral(" ")}});
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("animateCodeChanges")));
    defaults->setBool(false, QStringLiteral("animateCodeChanges"));
    // An empty string is stored as a value, not a removal: after reopening it reads back empty and
    // hides the registered single space.
    defaults->setObject(QString(), QStringLiteral("separatorString"));
    defaults->setBool(true, QStringLiteral("iCloudEnabled"));
    defaults->setObject(QStringLiteral("IncorrectPassword"), QStringLiteral("iCloudSyncLastError"));
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_EQ(permissionsOf(defaults->filePath()), 0600);

    // A later launch, whose values come back from the file as text.
    defaults.reset();
    defaults = SharedDefaults::open(suite, m_folder);
    ASSERT_TRUE(defaults);
    // The defaults are registered again on the new instance, and the stored false still wins over
    // the registered true.
    defaults->registerDefaults({{QStringLiteral("animateCodeChanges"), true},
                                {QStringLiteral("separatorString"), QStringLiteral(" ")}});
    EXPECT_FALSE(defaults->boolForKey(QStringLiteral("animateCodeChanges")));
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("separatorString")), QString());
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("iCloudEnabled")));
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("iCloudSyncLastError")),
              QStringLiteral("IncorrectPassword"));

    // Nil removes, and the registered default shows through again.
    defaults->setObject(QVariant(), QStringLiteral("iCloudSyncLastError"));
    defaults->setObject(QVariant(), QStringLiteral("animateCodeChanges"));
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_FALSE(defaults->objectForKey(QStringLiteral("iCloudSyncLastError")).isValid());
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("animateCodeChanges")));
    EXPECT_EQ(permissionsOf(defaults->filePath()), 0600);
}

TEST_F(SharedDefaultsTest, BooleansReadFromWhatTheFileHolds) {
    // Each value is checked twice: in memory right after setObject, and through a second instance
    // after synchronize, where it has come back from the file. Both answers must agree, for
    // example "YES" gives true, "text" false and 2.5 true.
    const std::vector<std::pair<QVariant, bool>> cases = {
        {true, true},
        {false, false},
        {1, true},
        {0, false},
        {2.5, true},
        {QStringLiteral("true"), true},
        {QStringLiteral("YES"), true},
        {QStringLiteral("false"), false},
        {QStringLiteral("1"), true},
        {QStringLiteral("0"), false},
        {QStringLiteral("text"), false},
        {QByteArray("true"), true},
    };
    auto defaults = SharedDefaults::open(suite, m_folder);
    ASSERT_TRUE(defaults);
    for (const auto& [value, expected] : cases) {
        defaults->setObject(value, QStringLiteral("flag"));
        EXPECT_EQ(defaults->boolForKey(QStringLiteral("flag")), expected)
            << value.toString().toStdString();
        ASSERT_TRUE(defaults->synchronize());
        auto reopened = SharedDefaults::open(suite, m_folder);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->boolForKey(QStringLiteral("flag")), expected)
            << value.toString().toStdString();
    }
}

TEST_F(SharedDefaultsTest, SuiteNamesMustBePlainFileNames) {
    // Empty names, dot names, names with a slash and names with a leading dot are all refused; the
    // last check confirms that "../escape" left no escape.ini in the temporary directory.
    for (const char* name : {"", ".", "..", "../escape", "a/b", ".hidden"}) {
        EXPECT_FALSE(SharedDefaults::open(QString::fromLatin1(name), m_folder)) << name;
    }
    EXPECT_FALSE(QDir(m_temporary.path()).exists(QStringLiteral("escape.ini")));
}

TEST_F(SharedDefaultsTest, FolderComesFromCommandLineThenEnvironmentThenXdg) {
    // The environment is process-wide, so both variables are saved here and written back at the
    // end.
    const QByteArray savedConfig = qgetenv("KESH_CONFIG_DIR");
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    qunsetenv("KESH_CONFIG_DIR");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_temporary.path()));
    EXPECT_EQ(SharedDefaults::resolveFolder(),
              m_temporary.path() + QStringLiteral("/kesh-davezeziv"));
    // A relative XDG_CONFIG_HOME is ignored in favour of .config under the home directory.
    qputenv("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(SharedDefaults::resolveFolder(),
              QDir::homePath() + QStringLiteral("/.config/kesh-davezeziv"));
    // KESH_CONFIG_DIR is used as given, without the kesh-davezeziv suffix, and an argument to
    // resolveFolder overrides even that.
    qputenv("KESH_CONFIG_DIR", "/from/environment");
    EXPECT_EQ(SharedDefaults::resolveFolder(), QStringLiteral("/from/environment"));
    EXPECT_EQ(SharedDefaults::resolveFolder(QStringLiteral("/from/command/line")),
              QStringLiteral("/from/command/line"));
    qputenv("KESH_CONFIG_DIR", savedConfig);
    qputenv("XDG_CONFIG_HOME", savedXdg);
}

TEST_F(SharedDefaultsTest, ChangesCrossBetweenProcessesOnSynchronize) {
    auto defaults = SharedDefaults::open(suite, m_folder);
    ASSERT_TRUE(defaults);
    EXPECT_FALSE(defaults->objectForKey(QStringLiteral("separatorString")).isValid());

    // The helper stores the key and synchronizes in its own process; this instance's synchronize
    // then brings the value in from the file.
    ASSERT_EQ(runHelper(helperArguments("set", m_folder, QStringLiteral("separatorString"),
                                        QStringLiteral("-"))),
              0);
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("separatorString")), QStringLiteral("-"));

    // The same path in reverse: this instance writes, and the helper's expect command exits 0 only
    // if it reads the same text.
    defaults->setObject(QStringLiteral("KeychainAccessDenied"),
                        QStringLiteral("iCloudSyncLastError"));
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_EQ(runHelper(helperArguments("expect", m_folder, QStringLiteral("iCloudSyncLastError"),
                                        QStringLiteral("KeychainAccessDenied"))),
              0);
}

TEST_F(SharedDefaultsTest, ConcurrentWritersOfDifferentKeysLoseNothing) {
    constexpr int count = 100;
    QProcess first;
    QProcess second;
    // Both helpers run at the same time, each storing 100 keys under its own prefix with a
    // synchronize after every key. All 200 values being present afterwards shows that neither
    // writer's save dropped keys the other had already written.
    first.start(QStringLiteral(KESH_DEFAULTS_TEST_HELPER),
                helperArguments("fill", m_folder, QStringLiteral("first"), QString::number(count)));
    second.start(
        QStringLiteral(KESH_DEFAULTS_TEST_HELPER),
        helperArguments("fill", m_folder, QStringLiteral("second"), QString::number(count)));
    // Each writer gets up to 120 seconds; the exit codes are checked only after both have
    // finished.
    ASSERT_TRUE(first.waitForFinished(120000));
    ASSERT_TRUE(second.waitForFinished(120000));
    ASSERT_EQ(first.exitCode(), 0);
    ASSERT_EQ(second.exitCode(), 0);

    auto defaults = SharedDefaults::open(suite, m_folder);
    ASSERT_TRUE(defaults);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(defaults->objectForKey(QStringLiteral("first%1").arg(i)).toInt(), i);
        EXPECT_EQ(defaults->objectForKey(QStringLiteral("second%1").arg(i)).toInt(), i);
    }
    EXPECT_EQ(permissionsOf(defaults->filePath()), 0600);
}

} // namespace
} // namespace kesh
