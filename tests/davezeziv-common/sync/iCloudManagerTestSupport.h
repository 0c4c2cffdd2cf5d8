#pragma once

#include "common/TokenRecord.h"
#include "davezeziv-common/sync/iCloudManager.h"
#include "platform/runloop/ObserverToken.h"

#include <QString>
#include <QTemporaryDir>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kesh {
class Keychain;
}

namespace kesh::test {

// Every in-process notification the manager posts.
inline constexpr std::array<std::string_view, 5> managerNotificationNames{
    iCloudManager::didChangeSettingsNotification,
    iCloudManager::didChangeSettingsExternallyNotification,
    iCloudManager::tokenRecordsDidChangeExternallyNotification,
    iCloudManager::didChangeAskEachTimeExternallyNotification,
    iCloudManager::couldNotRetrieveTokenRecordsNotification,
};

// n records of distinct TOTP and HOTP tokens.
std::vector<TokenRecord> sampleRecords(int n);

// The notifications one manager posts in this process, with their reasons.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const iCloudManager& manager);
    int count(std::string_view name) const;
    int total() const { return static_cast<int>(m_names.size()); }
    const std::vector<std::string>& reasons() const { return m_reasons; }

private:
    std::vector<ObserverToken> m_tokens;
    std::vector<std::string> m_names;
    std::vector<std::string> m_reasons;
};

// Throwaway profile folders, the real session keychain cleared of the saved passcode before and
// after, and the bus drained between tests so that no post reaches the next test's manager.
class ManagerTestBase : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    QString storeFolder() const { return m_folders.path() + QStringLiteral("/store"); }
    QString configFolder() const { return m_folders.path() + QStringLiteral("/config"); }
    iCloudManager::Configuration configuration(std::shared_ptr<PlatformKeychain> keychain = {});

    // The phone: another writer of the store, whose change the manager hears as external.
    void phoneWrites(const Bytes& payload);
    void phoneWrites(const std::vector<TokenRecord>& records, std::string_view passcode);
    // The stored payload bytes, read behind the manager's back.
    std::optional<Bytes> storedPayload() const;
    // The passcode item of this profile in the real keychain.
    std::optional<std::string> keychainPasscode() const;
    Keychain profileKeychain() const;

    static void drain();

    QTemporaryDir m_folders;
};

} // namespace kesh::test
