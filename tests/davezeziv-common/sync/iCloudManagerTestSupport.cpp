/*
 * Builds the fixtures for the iCloudManager tests: distinct sample token records, a recorder of
 * the notifications one manager posts, and a test base that points the manager at two folders
 * inside a temporary directory. SetUp and TearDown both remove this profile's passcode item from
 * the real keychain, and TearDown drains pending posts first. The "phone" helpers write the store
 * through their own UbiquitousStore on the same folder, and storedPayload reads the tokens file
 * directly, so the manager plays no part in either.
 */
#include "tests/davezeziv-common/sync/iCloudManagerTestSupport.h"

#include "davezeziv-common/sync/Keychain.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/ubiquitous-store/UbiquitousStore.h"
#include "tests/platform/notify/NotifyTestSupport.h"

#include <QFile>

namespace kesh::test {

std::vector<TokenRecord> sampleRecords(int n) {
    std::vector<TokenRecord> records;
    for (int i = 0; i < n; ++i) {
        // The secret is twenty digits with the index appended, so every record gets a different
        // secret; for example, i = 3 gives a secret ending in "903".
        const Bytes secret = bytesFromString("12345678901234567890" + std::to_string(i));
        // Even indices are TOTP built with 30 + i, and odd ones are HOTP built with i. The digits,
        // 6 + i % 3, cycle through 6, 7 and 8.
        const TokenType type = i % 2 == 0 ? TokenType::totp(30 + i) : TokenType::hotp(i);
        records.emplace_back("record-" + std::to_string(i),
                             Token(secret, "Issuer " + std::to_string(i),
                                   "user" + std::to_string(i) + "@example.org", 6 + i % 3,
                                   TokenAlgorithm::sha1, type, std::nullopt));
    }
    return records;
}

NotificationRecorder::NotificationRecorder(const iCloudManager& manager) {
    for (const std::string_view name : managerNotificationNames) {
        // One observer is added per name and its token is kept in m_tokens. The callbacks capture
        // this, so a copied or moved recorder would leave them writing into the old object.
        m_tokens.push_back(NotificationCenter::defaultCenter().addObserver(
            std::string(name), &manager, ObserverQueue::Posting,
            [this](const Notification& notification) {
                m_names.push_back(notification.name);
                // A reason is recorded only when userInfo carries errorReasonKey. std::any_cast
                // throws std::bad_any_cast if that value is not a std::string.
                const auto reason =
                    notification.userInfo.find(std::string(iCloudManager::errorReasonKey));
                if (reason != notification.userInfo.end()) {
                    m_reasons.push_back(std::any_cast<std::string>(reason->second));
                }
            }));
    }
}

int NotificationRecorder::count(std::string_view name) const {
    // std::count compares each stored std::string with the string_view, so only exact name matches
    // are counted.
    return static_cast<int>(std::count(m_names.begin(), m_names.end(), name));
}

Keychain ManagerTestBase::profileKeychain() const {
    const std::string service = iCloudManager::keychainServiceForProfile(configFolder());
    return Keychain(service, service);
}

void ManagerTestBase::SetUp() {
    ASSERT_TRUE(m_folders.isValid());
    // The test aborts here if the leftover passcode item cannot be removed, so no test starts with
    // a passcode saved by an earlier one.
    ASSERT_TRUE(profileKeychain().removeObjectForKey(iCloudManager::passcodeAccount));
}

void ManagerTestBase::TearDown() {
    // Posts are delivered before the keychain item is removed, so none of them reaches the next
    // test's manager.
    drain();
    profileKeychain().removeObjectForKey(iCloudManager::passcodeAccount);
}

iCloudManager::Configuration
ManagerTestBase::configuration(std::shared_ptr<PlatformKeychain> keychain) {
    iCloudManager::Configuration result;
    result.storeFolder = storeFolder();
    result.configFolder = configFolder();
    result.keychain = std::move(keychain);
    return result;
}

void ManagerTestBase::phoneWrites(const Bytes& payload) {
    UbiquitousStore phone(storeFolder());
    // A separate UbiquitousStore on the same folder writes under tokensKey, which is why the
    // manager does not see itself as the writer.
    ASSERT_TRUE(phone.setData(payload, QString::fromLatin1(iCloudManager::tokensKey.data())));
}

void ManagerTestBase::phoneWrites(const std::vector<TokenRecord>& records,
                                  std::string_view passcode) {
    phoneWrites(iCloudManager::encryptTokenRecords(records, passcode));
}

std::optional<Bytes> ManagerTestBase::storedPayload() const {
    // An absent or unreadable tokens file gives nullopt, not an empty payload.
    QFile file(storeFolder() + QStringLiteral("/tokens"));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    return Bytes(bytes.begin(), bytes.end());
}

std::optional<std::string> ManagerTestBase::keychainPasscode() const {
    const auto value = profileKeychain().objectForKey(iCloudManager::passcodeAccount);
    // A missing item and a value that is not a string both give nullopt.
    if (!value || value->asString() == nullptr) {
        return std::nullopt;
    }
    return *value->asString();
}

void ManagerTestBase::drain() {
    flushBus();
    runFor(300);
}

} // namespace kesh::test
