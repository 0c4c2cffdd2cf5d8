/*
 * Writes raw payload bytes into the manager's store under the manager's tokens key, and decrypts
 * the stored payload with a passcode. Either step turns a failure into a CommandFailure whose
 * message says what went wrong.
 */
#include "PayloadWriting.h"

#include "CommandFailure.h"
#include "FailureReport.h"
#include "davezeziv-common/sync/iCloudManager.h"
#include "platform/ubiquitous-store/UbiquitousStore.h"

namespace kesh::keshctl {

void writePayload(iCloudManager& manager, const Bytes& payload) {
    UbiquitousStore& store = manager.ubiquitousStore();
    // The key is converted with its explicit length, so it needs no terminating null.
    const QString key = QString::fromUtf8(iCloudManager::tokensKey.data(),
                                          static_cast<qsizetype>(iCloudManager::tokensKey.size()));
    // A false return from setData is the only failure checked. The message names the store folder.
    if (!store.setData(payload, key)) {
        throw CommandFailure("the payload could not be written to " + store.folder().toStdString() +
                             "; nothing changed");
    }
}

std::vector<TokenRecord> readPayload(iCloudManager& manager, const Bytes& passcode) {
    auto records = manager.decryptTokenDataWithPassword(stringView(passcode));
    if (!records) {
        // A failed decrypt is told apart in only two ways. It is reported as a wrong passcode when
        // a payload is present, and as sync not enabled when none is.
        throw CommandFailure(std::string(describe(manager.iCloudDataPresent()
                                                      ? iCloudManagerError::incorrectPassword
                                                      : iCloudManagerError::iCloudNotEnabled)));
    }
    return std::move(*records);
}

} // namespace kesh::keshctl
