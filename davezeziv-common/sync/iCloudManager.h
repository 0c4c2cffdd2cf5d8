#pragma once

#include "common/TokenRecord.h"
#include "davezeziv-common/sync/iCloudManagerError.h"
#include "platform/keychain/PlatformKeychain.h"
#include "platform/memory/Bytes.h"
#include "platform/notify/ZNVNotificationCenter.h"
#include "platform/runloop/ObserverToken.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesh {

class Keychain;
class NotificationCenter;
class SharedDefaults;
class UbiquitousStore;

// The one object through which a program learns and changes the sync state: whether sync is on,
// whether the passcode is saved in the keychain or asked for each time, the passcode this process
// knows, the last sync failure and the decoded token list. Every program (application, today
// panel, keshctl) has its own instance; they share the settings (shared defaults), the saved
// passcode (keychain) and the payload (the synced store), and tell each other about changes
// through the cross-process centre.
//
// Main thread, except that a read started by a store announcement runs where it is delivered.
// Throwing operations raise iCloudManagerException, or DomainErrorException for the keychain's
// and the archiver's errors.
class iCloudManager {
public:
    using Error = iCloudManagerError;

    // Shared with every program of the system.
    static constexpr std::string_view appGroupIdentifier = "group.org.kesh.Davezeziv";
    static constexpr std::string_view keychainIdentifier = "KESH.org.kesh.Davezeziv";
    static constexpr std::string_view passcodeAccount = "iCloudDecryptionPassword";
    static constexpr std::string_view tokensKey = "tokens";
    static constexpr std::string_view iCloudEnabledKey = "iCloudEnabled";
    static constexpr std::string_view askForPasscodeEachTimeKey = "iCloudAskForPasscodeEachTime";
    static constexpr std::string_view lastErrorKey = "iCloudSyncLastError";
    // An encrypted payload this system writes is never larger.
    static constexpr std::size_t maxPayloadSize = 512000;
    // A payload write that the store could not complete (DomainErrorException).
    static constexpr std::string_view storeErrorDomain = "UbiquitousStoreErrorDomain";
    static constexpr std::int64_t storeWriteFailedErrorCode = 1;
    // The today panel's plug-in, trusted with the saved passcode besides the calling program.
    static constexpr std::string_view widgetPluginFileName = "varnokDavezezivTodayExtension.so";
    static constexpr std::string_view defaultAccessDescriptor = "Kesh Davezeziv";

    // In-process notifications (object = the manager).
    static constexpr std::string_view didChangeSettingsNotification =
        "iCloudManagerDidChangeSettingsNotification";
    static constexpr std::string_view didChangeSettingsExternallyNotification =
        "iCloudManagerDidChangeSettingsExternallyNotification";
    static constexpr std::string_view tokenRecordsDidChangeExternallyNotification =
        "iCloudManagerTokenRecordsDidChangeExternallyNotification";
    static constexpr std::string_view didChangeAskEachTimeExternallyNotification =
        "iCloudManagerDidChangeAskEachTimeExternallyNotification";
    static constexpr std::string_view couldNotRetrieveTokenRecordsNotification =
        "iCloudManagerCouldNotRetrieveTokenRecordsNotification";
    // User information of couldNotRetrieveTokenRecordsNotification: the raw value (std::string).
    static constexpr std::string_view errorReasonKey = "iCloudManager.ErrorReasonKey";

    // Cross-process names, under the bundle identifier on the bus.
    static constexpr std::string_view didChangeSettingsDarwinNotification =
        "iCloudManagerDidChangeSettingsDarwinNotification";
    static constexpr std::string_view didChangeAskEachTimeDarwinNotification =
        "iCloudManagerDidChangeAskEachTimeDarwinNotification";

    // What the manager works on; empty members take the real ones.
    struct Configuration {
        // Folder of the shared defaults (see SharedDefaults::resolveFolder).
        QString configFolder;
        // Folder of the synced store (see UbiquitousStore::resolveFolder).
        QString storeFolder;
        // Null: the session's Secret Service.
        std::shared_ptr<PlatformKeychain> keychain;
        // Null: ZNVDarwinNotificationCenter::otpDarwinNotificationCenter().
        std::shared_ptr<ZNVNotificationCenter> darwinCenter;
        // Null: NotificationCenter::defaultCenter().
        NotificationCenter* center = nullptr;
    };

    // The keychain service (and access group) of the saved passcode for the profile whose
    // settings live in configFolder: the plain identifier for the user's own profile, the
    // identifier and the folder for any other, so that a demo or a test profile never touches
    // the user's saved passcode.
    static std::string keychainServiceForProfile(const QString& configFolder);

    // The process's instance, made on first use with the default configuration. Throws
    // std::runtime_error when the shared defaults cannot be opened.
    static iCloudManager& sharedManager();

    // Reads nothing and observes nothing. Throws std::runtime_error when the shared defaults
    // cannot be opened.
    iCloudManager();
    explicit iCloudManager(Configuration configuration);
    ~iCloudManager();
    iCloudManager(const iCloudManager&) = delete;
    iCloudManager& operator=(const iCloudManager&) = delete;

    // Synchronises the store, observes it and the other programs, reads the records when sync is
    // on. Later calls do nothing.
    void start();
    bool started() const { return m_started; }
    // Asks the store to look for changes made elsewhere.
    void synchronize();
    // Reads the records again (with announcement) when sync is on.
    void refreshTokenRecords();

    // The passcode this process knows. Setting it reads the records when sync is on.
    const std::optional<std::string>& passcode() const { return m_passcode; }
    void setPasscode(std::optional<std::string> passcode);

    bool iCloudEnabled() const;
    // False only in ask-each-time mode; true for a fresh installation.
    bool passcodeIsSaved() const;
    // A passcode saves it in the keychain; none removes it and switches to ask-each-time. Tells
    // the other programs.
    void setSavedPasscode(const std::optional<std::string>& passcode);
    // Turns sync on with passcode (untested here: see decryptTokenDataWithPassword), saving it
    // in the keychain when save is true.
    void enableiCloudWithPassword(const std::string& passcode, bool save);
    // Turns sync off and forgets the saved passcode; the payload stays.
    void disableiCloud();
    // Deletes the payload, then turns sync off.
    void resetiCloudData();
    // Writes the payload again under newPasscode and saves that.
    void changePassword(const std::string& newPasscode);

    std::optional<Error> lastError() const;
    void clearLastError();

    // The decoded list: none until a read succeeds, after a failed read, and with sync off.
    const std::optional<std::vector<TokenRecord>>& tokenRecords() const { return m_tokenRecords; }
    // The store holds a payload.
    bool iCloudDataPresent();
    // The stored payload's records under passcode; none when there is no payload or it does not
    // decrypt and decode. Changes nothing, so it serves to test a passcode.
    std::optional<std::vector<TokenRecord>> decryptTokenDataWithPassword(std::string_view passcode);
    // Encrypts records with the saved passcode and stores them as the payload (nothing happens
    // without a saved passcode).
    void setTokenRecords(const std::vector<TokenRecord>& records);
    // The payload setTokenRecords writes for records under passcode; throws tokenDataInvalid
    // when it would exceed maxPayloadSize, or the archiver's error.
    static Bytes encryptTokenRecords(const std::vector<TokenRecord>& records,
                                     std::string_view passcode);

    // The passcode saved in the keychain: none when there is none (or no keychain); throws
    // keychainAccessDenied when the keychain refuses, any other keychain error as it is.
    std::optional<std::string> getStoredPassword();

    // This process's own cross-process posts that its observers are still to skip.
    int iCloudSettingsIgnoreCount() const;
    int iCloudAskEachTimeIgnoreCount() const;

    // The access list the saved passcode is stored with: the today panel's plug-in and the
    // calling program; none when it cannot be made (said on standard output).
    std::optional<KeychainAccessList> secAccess() const;

    // The store of the payload, made on first use.
    UbiquitousStore& ubiquitousStore();
    const SharedDefaults& userDefaults() const { return *m_userDefaults; }

private:
    void setLastError(std::optional<Error> error);
    int& ignoreCount(std::string_view darwinName);
    void postDarwin(std::string_view darwinName);
    void post(std::string_view name) const;
    void postCouldNotRetrieve(Error reason) const;
    void forgetPasscode();
    // A store that did not take a change must not let it pass for done.
    [[noreturn]] void throwStoreFailure(std::string_view action);

    void iCloudSettingsChanged();
    void iCloudAskEachTimeChanged();
    void handleExternalChange(std::string_view darwinName, std::string_view externalNotification);
    void storeDidChangeExternally();

    std::optional<Bytes> storedEncryptedTokenData();
    void updateTokenRecordsFromiCloud(bool announce);
    void setPassword(const std::string& passcode);
    void setSavedPasscode(const std::optional<std::string>& passcode, bool notify);
    void synchronizeDefaults() const;

    std::optional<std::vector<TokenRecord>> m_tokenRecords;
    std::optional<std::string> m_passcode;
    std::unique_ptr<SharedDefaults> m_userDefaults;
    QString m_configFolder;
    std::unique_ptr<Keychain> m_lockbox;
    std::unique_ptr<UbiquitousStore> m_ubiquitousStore;
    std::map<std::string, int, std::less<>> m_darwinIgnoreMap;
    bool m_started = false;

    QString m_storeFolder;
    std::shared_ptr<ZNVNotificationCenter> m_darwinCenter;
    NotificationCenter& m_center;
    ObserverToken m_storeObserver;
    std::vector<ZNVObserverToken> m_darwinObservers;
};

} // namespace kesh
