/*
 * Keeps one program's view of sync consistent with the other programs sharing the same defaults
 * file, keychain item and synced store. Reads of a setting first pull the defaults file, and
 * writes push it, so a change another program has just announced is seen. Local changes are told
 * to the other programs with postDarwin, which raises an ignore count so this process's own
 * observer, through handleExternalChange, skips its echo. A change that is not skipped drops the
 * known passcode and rereads or clears the records. The store is made lazily and observed only
 * after start.
 */
#include "davezeziv-common/sync/iCloudManager.h"

#include "davezeziv-common/sync/Keychain.h"
#include "platform/defaults/SharedDefaults.h"
#include "platform/memory/WipeString.h"
#include "platform/notify/ZNVDarwinNotificationCenter.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/ubiquitous-store/StoreChangeAnnouncer.h"
#include "platform/ubiquitous-store/UbiquitousStore.h"

#include <QDir>
#include <stdexcept>
#include <utility>

namespace kesh {

namespace {

// Passes the length explicitly, so views that are not null-terminated convert correctly.
QString qString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Makes the folder absolute and removes "." and ".." parts, so "/home/u/a/../cfg/" and
// "/home/u/cfg" compare equal; symbolic links are not resolved.
QString canonicalFolder(const QString& folder) {
    return QDir::cleanPath(QDir(folder).absolutePath());
}

std::unique_ptr<SharedDefaults> openUserDefaults(const QString& folder) {
    auto defaults = SharedDefaults::open(qString(iCloudManager::appGroupIdentifier), folder);
    if (!defaults) {
        throw std::runtime_error("the shared settings cannot be kept in " + folder.toStdString());
    }
    return defaults;
}

// The same string serves as service and access group. A null platform falls back to Keychain's
// constructor without one.
std::unique_ptr<Keychain> makeLockbox(const QString& configFolder,
                                      std::shared_ptr<PlatformKeychain> platform) {
    const std::string identifier = iCloudManager::keychainServiceForProfile(configFolder);
    if (platform) {
        return std::make_unique<Keychain>(identifier, identifier,
                                          KeychainAccessibility::whenUnlocked, std::move(platform));
    }
    return std::make_unique<Keychain>(identifier, identifier, KeychainAccessibility::whenUnlocked);
}

} // namespace

// For a config folder "/tmp/demo/", this gives "KESH.org.kesh.Davezeziv /tmp/demo"; for the user's
// own folder in any spelling that cleans to the same path, it gives just the identifier.
std::string iCloudManager::keychainServiceForProfile(const QString& configFolder) {
    const QString usersOwn = canonicalFolder(SharedDefaults::usersOwnFolder());
    const QString folder = canonicalFolder(configFolder);
    std::string service(keychainIdentifier);
    if (folder != usersOwn) {
        service += " " + folder.toStdString();
    }
    return service;
}

// A function-local static is built once, on first call; if the constructor throws, the next call
// tries again.
iCloudManager& iCloudManager::sharedManager() {
    static iCloudManager manager;
    return manager;
}

iCloudManager::iCloudManager()
    : iCloudManager(Configuration{}) {}

// Members initialise in declaration order, not in this list's order. m_lockbox reads
// m_configFolder, so m_configFolder must stay declared before m_lockbox. An empty config folder is
// resolved separately for the defaults and for m_configFolder.
iCloudManager::iCloudManager(Configuration configuration)
    : m_userDefaults(openUserDefaults(configuration.configFolder.isEmpty()
                                          ? SharedDefaults::resolveFolder()
                                          : configuration.configFolder))
    , m_configFolder(configuration.configFolder.isEmpty() ? SharedDefaults::resolveFolder()
                                                          : configuration.configFolder)
    , m_lockbox(makeLockbox(m_configFolder, std::move(configuration.keychain)))
    , m_storeFolder(configuration.storeFolder.isEmpty() ? UbiquitousStore::resolveFolder()
                                                        : configuration.storeFolder)
    , m_darwinCenter(configuration.darwinCenter
                         ? std::move(configuration.darwinCenter)
                         : std::make_shared<ZNVNotificationCenterPrefixWrapper>(
                               ZNVDarwinNotificationCenter::otpDarwinNotificationCenter()))
    , m_center(configuration.center ? *configuration.center : NotificationCenter::defaultCenter()) {
}

// The observer closures capture this, so they are removed before any member they reach is
// destroyed.
iCloudManager::~iCloudManager() {
    m_storeObserver.remove();
    for (const ZNVObserverToken& token : m_darwinObservers) {
        m_darwinCenter->removeObserver(token);
    }
    wipeString(m_passcode);
}

// The store is hooked to m_center once, at creation, so repeated calls add nothing.
UbiquitousStore& iCloudManager::ubiquitousStore() {
    if (!m_ubiquitousStore) {
        m_ubiquitousStore = std::make_unique<UbiquitousStore>(m_storeFolder);
        announceStoreChanges(*m_ubiquitousStore, m_center);
    }
    return *m_ubiquitousStore;
}

// m_started is set only after every step, so a call that throws part-way leaves a later call to
// run again.
void iCloudManager::start() {
    if (m_started) {
        return;
    }
    synchronize();
    // Only announcements whose object is this manager's store reach the handler, on the posting
    // thread.
    m_storeObserver = m_center.addObserver(
        std::string(ubiquitousStoreDidChangeExternallyNotification), &ubiquitousStore(),
        ObserverQueue::Posting, [this](const Notification&) { storeDidChangeExternally(); });
    m_darwinObservers.push_back(m_darwinCenter->addObserverForName(
        didChangeSettingsDarwinNotification, {},
        [this](const Notification&) { iCloudSettingsChanged(); }));
    m_darwinObservers.push_back(m_darwinCenter->addObserverForName(
        didChangeAskEachTimeDarwinNotification, {},
        [this](const Notification&) { iCloudAskEachTimeChanged(); }));
    if (iCloudEnabled()) {
        updateTokenRecordsFromiCloud(true);
    }
    m_started = true;
}

void iCloudManager::synchronize() {
    ubiquitousStore().synchronize();
}

void iCloudManager::refreshTokenRecords() {
    if (iCloudEnabled()) {
        updateTokenRecordsFromiCloud(true);
    }
}

// The old passcode is wiped before it is replaced.
void iCloudManager::setPasscode(std::optional<std::string> passcode) {
    wipeString(m_passcode);
    m_passcode = std::move(passcode);
    // A short passcode moves by copying its characters: the argument still holds them.
    wipeString(passcode);
    if (iCloudEnabled()) {
        updateTokenRecordsFromiCloud(true);
    }
}

// The other program writes the same file; without taking it in first, a change it has just
// announced would be missed.
void iCloudManager::synchronizeDefaults() const {
    m_userDefaults->synchronize();
}

bool iCloudManager::iCloudEnabled() const {
    synchronizeDefaults();
    return m_userDefaults->boolForKey(qString(iCloudEnabledKey));
}

// A missing key reads as false, so a fresh installation counts as saved.
bool iCloudManager::passcodeIsSaved() const {
    synchronizeDefaults();
    return !m_userDefaults->boolForKey(qString(askForPasscodeEachTimeKey));
}

std::optional<iCloudManager::Error> iCloudManager::lastError() const {
    synchronizeDefaults();
    const QVariant value = m_userDefaults->objectForKey(qString(lastErrorKey));
    // A missing key or a value of another type gives no error.
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return iCloudManagerErrorFromRawValue(value.toString().toStdString());
}

// Pushing the file after the write lets another program read the new value at once.
void iCloudManager::setLastError(std::optional<Error> error) {
    if (error) {
        m_userDefaults->setObject(qString(rawValue(*error)), qString(lastErrorKey));
    } else {
        m_userDefaults->removeObject(qString(lastErrorKey));
    }
    synchronizeDefaults();
}

void iCloudManager::clearLastError() {
    setLastError(std::nullopt);
}

int& iCloudManager::ignoreCount(std::string_view darwinName) {
    // try_emplace creates the entry at 0 on first use only. std::map keeps the returned reference
    // valid while other names are added.
    return m_darwinIgnoreMap.try_emplace(std::string(darwinName), 0).first->second;
}

int iCloudManager::iCloudSettingsIgnoreCount() const {
    // Lookup without inserting, so these const readers never create entries.
    const auto found = m_darwinIgnoreMap.find(didChangeSettingsDarwinNotification);
    return found == m_darwinIgnoreMap.end() ? 0 : found->second;
}

int iCloudManager::iCloudAskEachTimeIgnoreCount() const {
    const auto found = m_darwinIgnoreMap.find(didChangeAskEachTimeDarwinNotification);
    return found == m_darwinIgnoreMap.end() ? 0 : found->second;
}

// The post comes back to this process too; the count makes its own observer skip it once.
void iCloudManager::postDarwin(std::string_view darwinName) {
    // The count rises before the post, so it is already in place if the post is delivered during
    // the call.
    ++ignoreCount(darwinName);
    m_darwinCenter->postNotificationName(darwinName);
}

void iCloudManager::post(std::string_view name) const {
    m_center.post(std::string(name), this);
}

void iCloudManager::postCouldNotRetrieve(Error reason) const {
    m_center.post(std::string(couldNotRetrieveTokenRecordsNotification), this,
                  {{std::string(errorReasonKey), std::string(rawValue(reason))}});
}

void iCloudManager::forgetPasscode() {
    wipeString(m_passcode);
}

void iCloudManager::iCloudSettingsChanged() {
    handleExternalChange(didChangeSettingsDarwinNotification,
                         didChangeSettingsExternallyNotification);
}

void iCloudManager::iCloudAskEachTimeChanged() {
    handleExternalChange(didChangeAskEachTimeDarwinNotification,
                         didChangeAskEachTimeExternallyNotification);
}

// After two own posts the count is 2; their two echoes bring it back to 0 and return early, and
// only the next delivery is treated as another program's change. That change may have altered the
// passcode, so the known one is dropped before the records are reread or cleared.
void iCloudManager::handleExternalChange(std::string_view darwinName,
                                         std::string_view externalNotification) {
    int& count = ignoreCount(darwinName);
    if (count != 0) {
        --count;
        return;
    }
    forgetPasscode();
    if (iCloudEnabled()) {
        updateTokenRecordsFromiCloud(true);
    } else {
        m_tokenRecords.reset();
    }
    post(externalNotification);
}

// Only a string value counts as a password. itemNotFound means none, and authorizationFailed
// becomes keychainAccessDenied; every other error, of any domain, is rethrown unchanged.
std::optional<std::string> iCloudManager::getStoredPassword() {
    if (!m_lockbox) {
        return std::nullopt;
    }
    DomainError error;
    const std::optional<PropertyListObject> value =
        m_lockbox->objectForKey(passcodeAccount, &error);
    if (value) {
        if (const std::string* text = value->asString()) {
            return *text;
        }
        return std::nullopt;
    }
    if (error.domain == keychainErrorDomain) {
        if (error.code == keychain_status::itemNotFound) {
            return std::nullopt;
        }
        if (error.code == keychain_status::authorizationFailed) {
            throw iCloudManagerException(Error::keychainAccessDenied);
        }
    }
    throw DomainErrorException(std::move(error));
}

void iCloudManager::setPassword(const std::string& passcode) {
    if (!m_lockbox) {
        return;
    }
    DomainError error;
    // This picks the std::string constructor, whose copy of the passcode is wiped once the value
    // holds its own.
    if (!m_lockbox->setObject(PropertyListObject(passcode), passcodeAccount, secAccess(), &error)) {
        throw DomainErrorException(std::move(error));
    }
}

void iCloudManager::setSavedPasscode(const std::optional<std::string>& passcode) {
    setSavedPasscode(passcode, true);
}

// The keychain changes first, so a keychain error leaves the ask-each-time setting untouched.
void iCloudManager::setSavedPasscode(const std::optional<std::string>& passcode, bool notify) {
    if (!passcode) {
        if (m_lockbox) {
            DomainError error;
            if (!m_lockbox->removeObjectForKey(passcodeAccount, &error)) {
                throw DomainErrorException(std::move(error));
            }
        }
    } else {
        setPassword(*passcode);
    }
    m_userDefaults->setBool(!passcode.has_value(), qString(askForPasscodeEachTimeKey));
    synchronizeDefaults();
    // Callers that post the settings change themselves pass false, so the other programs get one
    // announcement.
    if (notify) {
        postDarwin(didChangeAskEachTimeDarwinNotification);
    }
}

// Records are read without announcement because the settings posts below already tell everyone. If
// saving the passcode throws, m_passcode is already set but sync stays off.
void iCloudManager::enableiCloudWithPassword(const std::string& passcode, bool save) {
    synchronize();
    wipeString(m_passcode);
    m_passcode = passcode;
    setSavedPasscode(save ? std::optional<std::string>(passcode) : std::nullopt, false);
    m_userDefaults->setBool(true, qString(iCloudEnabledKey));
    synchronizeDefaults();
    updateTokenRecordsFromiCloud(false);
    postDarwin(didChangeSettingsDarwinNotification);
    post(didChangeSettingsNotification);
}

// Both flags are written before the keychain removal, which may throw.
void iCloudManager::disableiCloud() {
    setLastError(std::nullopt);
    forgetPasscode();
    m_userDefaults->setBool(false, qString(iCloudEnabledKey));
    m_userDefaults->setBool(false, qString(askForPasscodeEachTimeKey));
    if (m_lockbox) {
        DomainError error;
        if (!m_lockbox->removeObjectForKey(passcodeAccount, &error)) {
            // What was set above must still reach the file and the other program.
            synchronizeDefaults();
            throw DomainErrorException(std::move(error));
        }
    }
    synchronizeDefaults();
    m_tokenRecords.reset();
    postDarwin(didChangeSettingsDarwinNotification);
    post(didChangeSettingsNotification);
}

// With action "removed from", the message reads "The token list could not be removed from <store
// folder>."
void iCloudManager::throwStoreFailure(std::string_view action) {
    throw DomainErrorException(DomainError{std::string(storeErrorDomain),
                                           storeWriteFailedErrorCode,
                                           "The token list could not be " + std::string(action) +
                                               " " + ubiquitousStore().folder().toStdString() + ".",
                                           {}});
}

// The payload goes first; if its removal fails, sync stays on and nothing else changes.
void iCloudManager::resetiCloudData() {
    if (!ubiquitousStore().removeObject(qString(tokensKey))) {
        throwStoreFailure("removed from");
    }
    disableiCloud();
}

// The old passcode must open the current payload before anything changes. The new one is saved
// before setTokenRecords because that encrypts with the saved passcode.
void iCloudManager::changePassword(const std::string& newPasscode) {
    if (!iCloudEnabled()) {
        throw iCloudManagerException(Error::iCloudNotEnabled);
    }
    std::optional<std::string> old = getStoredPassword();
    if (!old) {
        throw iCloudManagerException(Error::incorrectPassword);
    }
    const std::optional<std::vector<TokenRecord>> records = decryptTokenDataWithPassword(*old);
    if (!records) {
        wipeString(old);
        throw iCloudManagerException(Error::incorrectPassword);
    }
    setPassword(newPasscode);
    try {
        setTokenRecords(*records);
    } catch (...) {
        // The payload still opens with the old passcode only; a keychain left holding the new
        // one would make every program fail to read until the user found out why.
        try {
            // A failure to restore is swallowed so the original exception is the one rethrown.
            setPassword(*old);
        } catch (...) {
        }
        wipeString(old);
        throw;
    }
    wipeString(old);
}

} // namespace kesh
