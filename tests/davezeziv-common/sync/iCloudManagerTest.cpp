/*
 * Tests iCloudManager in one process against temporary store, config and keychain state supplied
 * by ManagerTestBase. The fixture's defaults and setDefault helpers write values straight into the
 * shared defaults suite the manager reads. This lets a test preset lastError or the ask-each-time
 * flag without going through the manager. ReadOutcomeTable drives every read outcome from rows of
 * setup, trigger and expected published state. The remaining tests cover the fresh state,
 * lastError parsing, passcode modes, writing and its size limit, password change, per-profile
 * keychain services, disable and reset, store and keychain failures, and keychain access.
 */
#include "davezeziv-common/sync/iCloudManager.h"

#include "common/OTPToken.h"
#include "davezeziv-common/sync/ArchiveReportingErrors.h"
#include "davezeziv-common/sync/Cryptor.h"
#include "davezeziv-common/sync/Keychain.h"
#include "platform/defaults/SharedDefaults.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "tests/davezeziv-common/sync/iCloudManagerTestSupport.h"
#include "tests/platform/notify/NotifyTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <functional>
#include <gtest/gtest.h>

namespace kesh::test {
namespace {

using Manager = iCloudManager;

class iCloudManagerTest : public ManagerTestBase {
public:
    // Opens the suite fresh on each call, under the manager's app group identifier and the test's
    // config folder.
    std::unique_ptr<SharedDefaults> defaults() const {
        return SharedDefaults::open(QString::fromLatin1(Manager::appGroupIdentifier.data()),
                                    configFolder());
    }
    // synchronize flushes the value so the manager's next read of that key sees it.
    void setDefault(std::string_view key, const QVariant& value) const {
        auto suite = defaults();
        suite->setObject(value, QString::fromLatin1(key.data()));
        suite->synchronize();
    }
};

// Marks rows whose trigger must leave lastError at the preset value written just before it.
constexpr std::string_view kUnchanged = "unchanged";
// Written as lastError before each trigger, so a row can tell whether the trigger wrote, cleared
// or kept the error.
constexpr std::string_view kPresetError = "TokenDataInvalid";

// setup runs before start and trigger after the settle. records is the expected count, or nullopt
// for nothing published. notification is the single expected announcement, and an empty one means
// none. reason is checked only when non-empty.
struct ReadOutcome {
    const char* situation;
    std::function<void(iCloudManagerTest&, Manager&, InMemoryKeychain*)> setup;
    std::function<void(iCloudManagerTest&, Manager&, InMemoryKeychain*)> trigger;
    bool inMemoryKeychain;
    std::optional<std::size_t> records;
    std::optional<std::string> passcodeAfter;
    std::string_view lastError; // a raw value, "none" or kUnchanged
    std::string_view notification;
    std::string_view reason;
};

// Every row of the read's outcome: what is published, kept, recorded and announced.
TEST_F(iCloudManagerTest, ReadOutcomeTable) {
    const auto twoRecords = sampleRecords(2);
    const auto refresh = [](iCloudManagerTest&, Manager& m, InMemoryKeychain*) {
        m.refreshTokenRecords();
    };
    const auto phone = [&](iCloudManagerTest& t, Manager&, InMemoryKeychain*) {
        t.phoneWrites(twoRecords, "right");
    };
    // Captures passcode and save by value, so the returned step stays valid after enable returns.
    const auto enable = [](std::string passcode, bool save) {
        return [passcode, save](iCloudManagerTest&, Manager& m, InMemoryKeychain*) {
            m.enableiCloudWithPassword(passcode, save);
        };
    };
    // Chains two steps into one, running them in order on the same manager and keychain.
    const auto both = [](auto first, auto second) {
        return [first, second](iCloudManagerTest& t, Manager& m, InMemoryKeychain* k) {
            first(t, m, k);
            second(t, m, k);
        };
    };
    const auto couldNot = Manager::couldNotRetrieveTokenRecordsNotification;

    const std::vector<ReadOutcome> rows{
        {"no payload in the store", enable("right", true), refresh, false, std::nullopt,
         std::nullopt, "iCloudNotEnabled", couldNot, "iCloudNotEnabled"},
        {"sync on, ask each time, nothing typed",
         both(phone, enable("right", false)),
         [](iCloudManagerTest&, Manager& m, InMemoryKeychain*) { m.setPasscode(std::nullopt); },
         false,
         std::nullopt,
         std::nullopt,
         kUnchanged,
         {},
         {}},
        {"keychain refuses the saved passcode", both(phone, enable("right", true)),
         [](iCloudManagerTest&, Manager& m, InMemoryKeychain* k) {
             // A refused keychain read is recorded and announced as KeychainAccessDenied, not as a
             // wrong passcode.
             k->refuseWith(keychain_status::authorizationFailed);
             m.refreshTokenRecords();
         },
         true, std::nullopt, std::nullopt, "KeychainAccessDenied", couldNot,
         "KeychainAccessDenied"},
        {"other keychain error",
         both(phone, enable("right", true)),
         [](iCloudManagerTest&, Manager& m, InMemoryKeychain* k) {
             // Any other keychain status records nothing and announces nothing, and the in-memory
             // passcode stays "right".
             k->refuseWith(keychain_status::notAvailable);
             m.refreshTokenRecords();
         },
         true,
         std::nullopt,
         "right",
         kUnchanged,
         {},
         {}},
        {"passcode-saved mode without keychain item", both(phone, enable("right", true)),
         [](iCloudManagerTest& t, Manager& m, InMemoryKeychain*) {
             // The mode still says saved but the item is gone, so the read fails as
             // IncorrectPassword.
             t.profileKeychain().removeObjectForKey(Manager::passcodeAccount);
             m.refreshTokenRecords();
         },
         false, std::nullopt, std::nullopt, "IncorrectPassword", couldNot, "IncorrectPassword"},
        {"ask each time with sync off, nothing typed (the phone changes the store)", phone,
         [&](iCloudManagerTest& t, Manager&, InMemoryKeychain*) {
             // The flag is written directly, without enabling sync. The phone's new payload then
             // triggers a read that has no passcode.
             t.setDefault(Manager::askForPasscodeEachTimeKey, true);
             t.phoneWrites(sampleRecords(3), "right");
         },
         false, std::nullopt, std::nullopt, "IncorrectPassword", couldNot, "IncorrectPassword"},
        {"wrong passcode", both(phone, enable("wrong", true)), refresh, false, std::nullopt,
         std::nullopt, "IncorrectPassword", couldNot, "IncorrectPassword"},
        {"damaged payload", enable("right", true),
         [&](iCloudManagerTest& t, Manager& m, InMemoryKeychain*) {
             Bytes payload = Manager::encryptTokenRecords(twoRecords, "right");
             // Flipping one bit in the middle of the payload makes decryption fail. This is
             // reported the same way as a wrong passcode.
             payload[payload.size() / 2] ^= 0x40;
             t.phoneWrites(payload);
             m.refreshTokenRecords();
         },
         false, std::nullopt, std::nullopt, "IncorrectPassword", couldNot, "IncorrectPassword"},
        {"archive that is no token list", enable("right", true),
         [](iCloudManagerTest& t, Manager& m, InMemoryKeychain*) {
             // The payload decrypts, but its root is a string, not a list of tokens. That too is
             // reported as IncorrectPassword.
             const auto archive = ar_archivedDataWithRootObject(ArchiveValue("tokens?"), true);
             t.phoneWrites(Cryptor::encrypt(*archive, "right"));
             m.refreshTokenRecords();
         },
         false, std::nullopt, std::nullopt, "IncorrectPassword", couldNot, "IncorrectPassword"},
        {"success",
         both(phone, enable("right", true)),
         refresh,
         false,
         2,
         "right",
         "none",
         Manager::tokenRecordsDidChangeExternallyNotification,
         {}},
    };
    // Each row tears down the fixture and gets a new temporary directory before SetUp, so no
    // payload, default or keychain item leaks from one row into the next.
    for (const ReadOutcome& row : rows) {
        SCOPED_TRACE(row.situation);
        TearDown();
        m_folders = QTemporaryDir();
        SetUp();
        // A null keychain leaves configuration to supply its default one; only rows that inject
        // refusals need the in-memory keychain.
        auto keychain = row.inMemoryKeychain ? std::make_shared<InMemoryKeychain>() : nullptr;
        Manager manager(configuration(keychain));
        row.setup(*this, manager, keychain.get());
        manager.start();
        // A payload the phone wrote moments ago is announced once it has settled.
        runFor(700);
        drain();
        // Preset after the settle, so the check sees only the trigger's effect on lastError.
        setDefault(Manager::lastErrorKey, QString::fromLatin1(kPresetError.data()));
        NotificationRecorder heard(manager);

        row.trigger(*this, manager, keychain.get());
        // Only an expected announcement is waited for, with up to 10 seconds for store-change
        // rows. Other rows are checked straight away.
        if (!row.notification.empty()) {
            EXPECT_TRUE(runUntil([&] { return heard.count(row.notification) > 0; }, 10000));
        }

        EXPECT_EQ(manager.tokenRecords().has_value(), row.records.has_value());
        if (row.records && manager.tokenRecords()) {
            EXPECT_EQ(*manager.tokenRecords(), std::vector(twoRecords.begin(), twoRecords.end()));
        }
        EXPECT_EQ(manager.passcode(), row.passcodeAfter);
        const auto lastError = manager.lastError();
        // "none" stands for no recorded error, to match the table's spelling.
        const std::string_view recorded = lastError ? rawValue(*lastError) : "none";
        EXPECT_EQ(recorded, row.lastError == kUnchanged ? kPresetError : row.lastError);
        // A row expects exactly one announcement or none at all.
        EXPECT_EQ(heard.total(), row.notification.empty() ? 0 : 1);
        if (!row.reason.empty()) {
            EXPECT_EQ(heard.reasons(), std::vector<std::string>{std::string(row.reason)});
        }
    }
}

// A new profile starts disabled in saved-passcode mode, with no records and no payload, and
// announces nothing.
TEST_F(iCloudManagerTest, FreshInstallationIsOffWithPasscodeSavedModeAndNoRecords) {
    Manager manager(configuration());
    NotificationRecorder heard(manager);
    manager.start();
    EXPECT_FALSE(manager.iCloudEnabled());
    EXPECT_TRUE(manager.passcodeIsSaved());
    EXPECT_FALSE(manager.tokenRecords());
    EXPECT_FALSE(manager.iCloudDataPresent());
    EXPECT_FALSE(manager.decryptTokenDataWithPassword("anything"));
    EXPECT_EQ(heard.total(), 0);
}

// Only the exact raw values parse. "incorrectpassword" and "SomethingElse" give nullopt, and so
// does a missing value.
TEST_F(iCloudManagerTest, LastErrorReadsOnlyTheFourRawValues) {
    Manager manager(configuration());
    for (const auto& [stored, expected] :
         std::vector<std::pair<QVariant, std::optional<Manager::Error>>>{
             {QStringLiteral("KeychainAccessDenied"), Manager::Error::keychainAccessDenied},
             {QStringLiteral("TokenDataInvalid"), Manager::Error::tokenDataInvalid},
             {QStringLiteral("SomethingElse"), std::nullopt},
             {QStringLiteral("incorrectpassword"), std::nullopt},
             {QVariant(), std::nullopt},
         }) {
        setDefault(Manager::lastErrorKey, stored);
        EXPECT_EQ(manager.lastError(), expected) << stored.toString().toStdString();
    }
    setDefault(Manager::lastErrorKey, QStringLiteral("IncorrectPassword"));
    // clearLastError must remove the key, not store an empty value.
    manager.clearLastError();
    EXPECT_FALSE(
        defaults()->objectForKey(QString::fromLatin1(Manager::lastErrorKey.data())).isValid());
}

TEST_F(iCloudManagerTest, SavedPasscodeModes) {
    Manager manager(configuration());
    manager.start();
    // No item to remove is no failure.
    manager.setSavedPasscode(std::nullopt);
    EXPECT_FALSE(manager.passcodeIsSaved());
    // The switch to asking each time posts once, and its echo is counted to skip.
    EXPECT_EQ(manager.iCloudAskEachTimeIgnoreCount(), 1);
    EXPECT_FALSE(keychainPasscode());

    manager.setSavedPasscode("kept");
    EXPECT_TRUE(manager.passcodeIsSaved());
    EXPECT_EQ(keychainPasscode(), "kept");
    // getStoredPassword reads the same keychain item that keychainPasscode inspects.
    EXPECT_EQ(manager.getStoredPassword(), "kept");
    // Both echoes come back and are skipped.
    EXPECT_TRUE(runUntil([&] { return manager.iCloudAskEachTimeIgnoreCount() == 0; }));
}

// Enabling without saving keeps the passcode only in memory, yet it is still used for the
// immediate read.
TEST_F(iCloudManagerTest, EnableWithoutSavingReadsWithTheInMemoryPasscode) {
    phoneWrites(sampleRecords(2), "right");
    Manager manager(configuration());
    manager.start();
    NotificationRecorder heard(manager);
    manager.enableiCloudWithPassword("right", false);
    EXPECT_TRUE(manager.iCloudEnabled());
    EXPECT_FALSE(manager.passcodeIsSaved());
    EXPECT_FALSE(keychainPasscode());
    ASSERT_TRUE(manager.tokenRecords());
    EXPECT_EQ(manager.tokenRecords()->size(), 2u);
    // The silent read announces nothing about records.
    EXPECT_EQ(heard.total(), 1);
    EXPECT_EQ(heard.count(Manager::didChangeSettingsNotification), 1);
    // The echo of the enable post is still pending, because no event loop ran after it.
    EXPECT_EQ(manager.iCloudSettingsIgnoreCount(), 1);
}

// A wrong passcode during enable leaves no records, does not set lastError and announces no
// failure.
TEST_F(iCloudManagerTest, EnableWithAWrongPasscodeRecordsAndAnnouncesNothing) {
    phoneWrites(sampleRecords(2), "right");
    Manager manager(configuration());
    manager.start();
    NotificationRecorder heard(manager);
    manager.enableiCloudWithPassword("wrong", true);
    EXPECT_FALSE(manager.tokenRecords());
    EXPECT_FALSE(manager.lastError());
    EXPECT_EQ(heard.count(Manager::couldNotRetrieveTokenRecordsNotification), 0);
    EXPECT_EQ(heard.count(Manager::tokenRecordsDidChangeExternallyNotification), 0);
}

// Setting the passcode while sync is off just holds it; nothing is read or announced.
TEST_F(iCloudManagerTest, WritingThePasscodeWhileSyncIsOffDoesNotRead) {
    phoneWrites(sampleRecords(1), "right");
    Manager manager(configuration());
    manager.start();
    NotificationRecorder heard(manager);
    manager.setPasscode("right");
    EXPECT_EQ(manager.passcode(), "right");
    EXPECT_FALSE(manager.tokenRecords());
    EXPECT_EQ(heard.total(), 0);
}

// In ask-each-time mode, a typed wrong passcode is rejected and cleared with reason
// IncorrectPassword. The right one reads the records, announces them and leaves no error.
TEST_F(iCloudManagerTest, AskEachTimeReadsOnceThePasscodeIsTyped) {
    phoneWrites(sampleRecords(2), "right");
    Manager manager(configuration());
    manager.start();
    manager.enableiCloudWithPassword("right", false);
    manager.setPasscode(std::nullopt);
    EXPECT_FALSE(manager.tokenRecords());

    NotificationRecorder heard(manager);
    manager.setPasscode("wrong");
    EXPECT_FALSE(manager.passcode());
    EXPECT_EQ(heard.reasons(), std::vector<std::string>{"IncorrectPassword"});
    manager.setPasscode("right");
    ASSERT_TRUE(manager.tokenRecords());
    EXPECT_EQ(*manager.tokenRecords(), sampleRecords(2));
    EXPECT_EQ(heard.count(Manager::tokenRecordsDidChangeExternallyNotification), 1);
    EXPECT_FALSE(manager.lastError());
}

TEST_F(iCloudManagerTest, TheStoreChangingElsewhereIsReadAndAnnounced) {
    phoneWrites(sampleRecords(1), "right");
    Manager manager(configuration());
    manager.enableiCloudWithPassword("right", true);
    manager.start();
    // Lets the read at start settle so it is not counted as the change under test.
    runFor(700);
    drain();
    ASSERT_TRUE(manager.tokenRecords());
    NotificationRecorder heard(manager);

    phoneWrites(sampleRecords(3), "right");
    ASSERT_TRUE(runUntil([&] { return heard.total() > 0; }, 10000));
    // A further wait gives a duplicate announcement time to show up.
    runFor(700);
    EXPECT_EQ(heard.total(), 1);
    EXPECT_EQ(heard.count(Manager::tokenRecordsDidChangeExternallyNotification), 1);
    ASSERT_TRUE(manager.tokenRecords());
    EXPECT_EQ(*manager.tokenRecords(), sampleRecords(3));
}

TEST_F(iCloudManagerTest, WrittenRecordsReadBackEqualWithTheirIdentities) {
    Manager manager(configuration());
    manager.start();
    // The inner try checks the error code and then rethrows, so EXPECT_THROW still sees the
    // exception.
    EXPECT_THROW(
        {
            try {
                manager.setTokenRecords(sampleRecords(1));
            } catch (const iCloudManagerException& error) {
                EXPECT_EQ(error.error(), Manager::Error::iCloudNotEnabled);
                throw;
            }
        },
        iCloudManagerException);

    manager.enableiCloudWithPassword("right", true);
    NotificationRecorder heard(manager);
    // An empty list round-trips as a present, empty list, not as no records.
    for (const int n : {0, 5}) {
        manager.setTokenRecords(sampleRecords(n));
        const auto back = manager.decryptTokenDataWithPassword("right");
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, sampleRecords(n));
        manager.refreshTokenRecords();
        ASSERT_TRUE(manager.tokenRecords()) << "an empty list is a list";
        EXPECT_EQ(manager.tokenRecords()->size(), static_cast<std::size_t>(n));
    }
    // Each write announces a settings change locally.
    EXPECT_EQ(heard.count(Manager::didChangeSettingsNotification), 2);
    // Enable's post plus the two writes leave three echoes pending, none delivered yet because the
    // loop never ran.
    EXPECT_EQ(manager.iCloudSettingsIgnoreCount(), 3);
}

// In ask-each-time mode there is no saved passcode to encrypt with, so the write stores nothing
// and does not throw.
TEST_F(iCloudManagerTest, WritingWithoutASavedPasscodeDoesNothing) {
    Manager manager(configuration());
    manager.start();
    manager.enableiCloudWithPassword("right", false);
    NotificationRecorder heard(manager);
    manager.setTokenRecords(sampleRecords(2));
    EXPECT_FALSE(storedPayload());
    EXPECT_EQ(heard.total(), 0);
}

// 130 tokens with 4096-byte secrets encrypt to more than maxPayloadSize. The write throws
// tokenDataInvalid and the phone's payload is left as it was.
TEST_F(iCloudManagerTest, APayloadOverTheLimitIsRefusedAndNothingIsStored) {
    phoneWrites(sampleRecords(1), "right");
    const Bytes before = *storedPayload();
    Manager manager(configuration());
    manager.enableiCloudWithPassword("right", true);
    std::vector<TokenRecord> large;
    for (int i = 0; i < 130; ++i) {
        large.emplace_back("big-" + std::to_string(i),
                           Token(Bytes(4096, static_cast<std::uint8_t>(i)), "Issuer", "account", 6,
                                 TokenAlgorithm::sha1, TokenType::totp(30), std::nullopt));
    }
    try {
        manager.setTokenRecords(large);
        ADD_FAILURE() << "no error";
    } catch (const iCloudManagerException& error) {
        EXPECT_EQ(error.error(), Manager::Error::tokenDataInvalid);
    }
    EXPECT_EQ(storedPayload(), before);
    // Cutting the list to 100 tokens brings the payload within the limit, which shows it was the
    // size that was refused.
    large.erase(large.begin() + 100, large.end());
    EXPECT_LE(Manager::encryptTokenRecords(large, "right").size(), Manager::maxPayloadSize);
}

// changePassword needs sync to be on and a saved passcode that opens the current payload. It then
// re-encrypts the records and saves the new passcode.
TEST_F(iCloudManagerTest, ChangePassword) {
    phoneWrites(sampleRecords(2), "old");
    Manager manager(configuration());
    manager.start();
    const auto failsWith = [&](Manager::Error expected) {
        try {
            manager.changePassword("new");
            ADD_FAILURE() << "no error";
        } catch (const iCloudManagerException& error) {
            EXPECT_EQ(error.error(), expected);
        }
    };
    failsWith(Manager::Error::iCloudNotEnabled);

    // A saved passcode that no longer opens the payload changes nothing.
    manager.enableiCloudWithPassword("stale", true);
    const Bytes before = *storedPayload();
    failsWith(Manager::Error::incorrectPassword);
    EXPECT_EQ(storedPayload(), before);
    EXPECT_EQ(keychainPasscode(), "stale");

    manager.setSavedPasscode("old");
    manager.changePassword("new");
    EXPECT_EQ(keychainPasscode(), "new");
    EXPECT_FALSE(manager.decryptTokenDataWithPassword("old"));
    const auto records = manager.decryptTokenDataWithPassword("new");
    ASSERT_TRUE(records);
    EXPECT_EQ(*records, sampleRecords(2));
}

// The phone's payload is built with Cryptor directly, which skips the size check. Re-encrypting it
// then fails, and the saved passcode must stay "old".
TEST_F(iCloudManagerTest, AFailedRewriteLeavesTheOldPasscodeSaved) {
    // The phone holds more than this system may write back.
    std::vector<TokenRecord> large;
    ArchiveValue::Array tokens;
    for (int i = 0; i < 130; ++i) {
        large.emplace_back("big-" + std::to_string(i),
                           Token(Bytes(4096, static_cast<std::uint8_t>(i)), "Issuer", "account", 6,
                                 TokenAlgorithm::sha1, TokenType::totp(30), std::nullopt));
        tokens.emplace_back(large.back().toOTPToken());
    }
    const auto archive = ar_archivedDataWithRootObject(ArchiveValue(std::move(tokens)), true);
    phoneWrites(Cryptor::encrypt(*archive, "old"));
    Manager manager(configuration());
    manager.enableiCloudWithPassword("old", true);

    EXPECT_THROW(manager.changePassword("new"), iCloudManagerException);
    EXPECT_EQ(keychainPasscode(), "old");
    EXPECT_TRUE(manager.decryptTokenDataWithPassword("old"));
}

// The user's own profile uses the plain keychain identifier, and any other profile gets a distinct
// service. Clearing one profile's saved passcode leaves the other's alone.
TEST_F(iCloudManagerTest, EachProfileKeepsItsOwnSavedPasscode) {
    EXPECT_EQ(Manager::keychainServiceForProfile(SharedDefaults::usersOwnFolder()),
              Manager::keychainIdentifier);
    EXPECT_NE(Manager::keychainServiceForProfile(configFolder()), Manager::keychainIdentifier);

    Manager saved(configuration());
    saved.enableiCloudWithPassword("kept", true);
    auto other = configuration();
    other.configFolder = m_folders.path() + QStringLiteral("/demo-config");
    Manager demo(other);
    // Asking each time removes the saved passcode: only the demo profile's.
    demo.enableiCloudWithPassword("demo", false);
    EXPECT_EQ(keychainPasscode(), "kept");
    EXPECT_EQ(saved.getStoredPassword(), "kept");
}

// Disabling clears the in-memory passcode and records, lastError and the keychain item. The
// payload and saved-passcode mode remain. Reset then deletes the payload and turns sync off.
TEST_F(iCloudManagerTest, DisableAndReset) {
    phoneWrites(sampleRecords(2), "right");
    Manager manager(configuration());
    manager.start();
    manager.enableiCloudWithPassword("right", true);
    manager.refreshTokenRecords();
    setDefault(Manager::lastErrorKey, QStringLiteral("IncorrectPassword"));

    manager.disableiCloud();
    EXPECT_FALSE(manager.iCloudEnabled());
    EXPECT_TRUE(manager.passcodeIsSaved());
    EXPECT_FALSE(manager.passcode());
    EXPECT_FALSE(manager.tokenRecords());
    EXPECT_FALSE(manager.lastError());
    EXPECT_FALSE(keychainPasscode());
    EXPECT_TRUE(manager.iCloudDataPresent()) << "disabling keeps the payload";

    manager.enableiCloudWithPassword("right", false);
    manager.resetiCloudData();
    EXPECT_FALSE(manager.iCloudDataPresent());
    EXPECT_FALSE(storedPayload());
    EXPECT_FALSE(manager.iCloudEnabled());
    EXPECT_TRUE(manager.passcodeIsSaved());
}

// A directory named after the payload file makes both writing and deleting fail. Each failure must
// surface as a store-domain error, with no announcement.
TEST_F(iCloudManagerTest, AStoreThatRefusesAChangeIsAnErrorNotASuccess) {
    Manager manager(configuration());
    manager.start();
    manager.enableiCloudWithPassword("right", true);
    // A folder where the payload's file belongs can be neither replaced nor unlinked.
    ASSERT_TRUE(QDir(storeFolder()).mkdir(QStringLiteral("tokens")));
    NotificationRecorder heard(manager);
    for (const auto& operation : std::vector<std::function<void()>>{
             [&] { manager.setTokenRecords(sampleRecords(1)); },
             [&] { manager.resetiCloudData(); },
         }) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const DomainErrorException& error) {
            EXPECT_EQ(error.error().domain, Manager::storeErrorDomain);
        }
    }
    EXPECT_EQ(heard.total(), 0);
    EXPECT_TRUE(manager.iCloudEnabled()) << "a failed reset leaves sync as it was";
}

// A keychain status other than refusal is passed through as a keychain-domain error that carries
// the same code.
TEST_F(iCloudManagerTest, KeychainFailuresSurfaceAsTheKeychainsError) {
    auto keychain = std::make_shared<InMemoryKeychain>();
    Manager manager(configuration(keychain));
    manager.start();
    keychain->refuseWith(keychain_status::notAvailable);
    try {
        manager.enableiCloudWithPassword("right", true);
        ADD_FAILURE() << "no error";
    } catch (const DomainErrorException& error) {
        EXPECT_EQ(error.error().domain, keychainErrorDomain);
        EXPECT_EQ(error.error().code, keychain_status::notAvailable);
    }
    // Nothing below the failed step ran; the in-memory passcode stays.
    EXPECT_FALSE(manager.iCloudEnabled());
    EXPECT_EQ(manager.passcode(), "right");

    // Refusal on read is translated into keychainAccessDenied instead.
    keychain->refuseWith(keychain_status::authorizationFailed);
    try {
        manager.getStoredPassword();
        ADD_FAILURE() << "no error";
    } catch (const iCloudManagerException& error) {
        EXPECT_EQ(error.error(), Manager::Error::keychainAccessDenied);
    }
}

// The saved passcode's access list names exactly two programs: the today panel's library first,
// then this executable.
TEST_F(iCloudManagerTest, TheSavedPasscodeTrustsTheTodayPanelAndThisProgram) {
    Manager manager(configuration());
    const auto access = manager.secAccess();
    ASSERT_TRUE(access);
    ASSERT_EQ(access->trustedApplications.size(), 2u);
    EXPECT_TRUE(access->trustedApplications[0].ends_with("/varnokDavezezivTodayExtension.so"));
    EXPECT_EQ(access->trustedApplications[1],
              QCoreApplication::applicationFilePath().toStdString());
    EXPECT_FALSE(access->descriptor.empty());
}

} // namespace
} // namespace kesh::test
