/*
 * Reads, decrypts and writes the synced token list kept under one key of the ubiquitous store.
 * Reading goes from payload through Cryptor::decrypt and a secure unarchive limited to a class
 * whitelist and the OTPToken decoder, then turns each token into a TokenRecord. Writing runs the
 * same steps in reverse and checks the size limit before the store is touched.
 * updateTokenRecordsFromiCloud keeps m_tokenRecords and the last error in step with the store,
 * taking the passcode from the saved password or from m_passcode, and reports failures only when
 * asked to announce.
 */
#include "common/OTPToken.h"
#include "davezeziv-common/sync/ArchiveReportingErrors.h"
#include "davezeziv-common/sync/Cryptor.h"
#include "davezeziv-common/sync/iCloudManager.h"
#include "platform/archive/ArchiveClassNames.h"
#include "platform/archive/DecoderRegistry.h"
#include "platform/memory/WipeString.h"
#include "platform/ubiquitous-store/UbiquitousStore.h"

#include <QString>
#include <utility>

namespace kesh {

namespace {

// Built once on first use from the manager's key, read as Latin-1.
const QString& tokensKeyText() {
    static const QString key =
        QString::fromLatin1(iCloudManager::tokensKey.data(), iCloudManager::tokensKey.size());
    return key;
}

// The classes secure decoding accepts in the token list; an archive naming any other class fails
// to decode.
const ClassNameSet& tokenListWhitelist() {
    static const ClassNameSet whitelist{
        std::string(archive_class::array),
        std::string(OTPToken::archivedClassName),
        std::string(archive_class::number),
        "NSValue",
    };
    return whitelist;
}

const DecoderRegistry& tokenDecoders() {
    // Filled once by an immediately invoked lambda, so the registry can be const and its
    // initialization is thread-safe under C++ static rules.
    static const DecoderRegistry registry = [] {
        DecoderRegistry decoders;
        OTPToken::registerDecoder(decoders);
        return decoders;
    }();
    return registry;
}

// A list that is not exactly an array of complete tokens is read like an undecodable archive:
// publishing part of it would let the next write drop the rest for good.
std::optional<std::vector<TokenRecord>>
tokenRecordsFromArchive(std::span<const std::uint8_t> archive) {
    // Passing true asks for secure decoding against the whitelist; a failure of any kind gives no
    // root.
    const std::optional<ArchiveValue> root =
        ar_unarchiveData(archive, true, tokenListWhitelist(), tokenDecoders());
    if (!root) {
        return std::nullopt;
    }
    const ArchiveValue::Array* tokens = root->asArray();
    if (tokens == nullptr) {
        return std::nullopt;
    }
    std::vector<TokenRecord> records;
    records.reserve(tokens->size());
    for (const ArchiveValue& value : *tokens) {
        const std::shared_ptr<OTPToken> token = value.objectAs<OTPToken>();
        if (!token) {
            return std::nullopt;
        }
        // A token that cannot be turned into a record also rejects the whole list.
        std::optional<TokenRecord> record = token->toTokenRecord();
        if (!record) {
            return std::nullopt;
        }
        records.push_back(std::move(*record));
    }
    return records;
}

// Every decryption or decoding failure reads as none: the container cannot tell a wrong passcode
// from damaged data.
std::optional<std::vector<TokenRecord>> tokenRecordsFromPayload(const Bytes& payload,
                                                                std::string_view passcode) {
    Bytes archive;
    try {
        // Only CryptorError is caught; any other exception from decrypt passes to the caller.
        archive = Cryptor::decrypt(payload, passcode);
    } catch (const Cryptor::CryptorError&) {
        return std::nullopt;
    }
    return tokenRecordsFromArchive(archive);
}

} // namespace

std::optional<Bytes> iCloudManager::storedEncryptedTokenData() {
    return ubiquitousStore().data(tokensKeyText());
}

bool iCloudManager::iCloudDataPresent() {
    return storedEncryptedTokenData().has_value();
}

std::optional<std::vector<TokenRecord>>
iCloudManager::decryptTokenDataWithPassword(std::string_view passcode) {
    const std::optional<Bytes> data = storedEncryptedTokenData();
    if (!data) {
        return std::nullopt;
    }
    return tokenRecordsFromPayload(*data, passcode);
}

void iCloudManager::updateTokenRecordsFromiCloud(bool announce) {
    // Cleared first, so every early return below leaves no stale records from an earlier read.
    m_tokenRecords.reset();
    const std::optional<Bytes> payload = storedEncryptedTokenData();
    // No payload: with announce, the passcode is forgotten and iCloudNotEnabled is recorded and
    // posted; without it, only the cleared records change.
    if (!payload) {
        if (announce) {
            forgetPasscode();
            setLastError(Error::iCloudNotEnabled);
            postCouldNotRetrieve(Error::iCloudNotEnabled);
        }
        return;
    }
    // When the passcode is not saved, only the copy held in m_passcode can open the payload.
    const bool askEachTime = !passcodeIsSaved();
    // When sync is off, a missing passcode does not stop here: it falls through and, with
    // announce, is reported as incorrectPassword.
    if (iCloudEnabled() && !m_passcode && askEachTime) {
        // Nobody has typed the passcode into this process yet.
        return;
    }
    std::optional<std::string> passcode;
    if (!askEachTime) {
        try {
            passcode = getStoredPassword();
        } catch (const iCloudManagerException& error) {
            if (announce) {
                forgetPasscode();
                setLastError(error.error());
                postCouldNotRetrieve(error.error());
            }
            return;
        } catch (const DomainErrorException&) {
            return;
        }
    } else {
        passcode = m_passcode;
    }
    if (passcode) {
        std::optional<std::vector<TokenRecord>> records =
            tokenRecordsFromPayload(*payload, *passcode);
        // Wiped straight after use, whether or not decryption succeeded.
        wipeString(passcode);
        if (records) {
            m_tokenRecords = std::move(records);
            // A good read clears any error left by an earlier failure.
            setLastError(std::nullopt);
            if (announce) {
                post(tokenRecordsDidChangeExternallyNotification);
            }
            return;
        }
    }
    // Reached with no passcode or with one that did not open the payload; both are reported as
    // incorrectPassword.
    if (announce) {
        forgetPasscode();
        setLastError(Error::incorrectPassword);
        postCouldNotRetrieve(Error::incorrectPassword);
    }
}

void iCloudManager::storeDidChangeExternally() {
    // Changes coming from outside always announce, so listeners hear of both success and failure.
    updateTokenRecordsFromiCloud(true);
}

Bytes iCloudManager::encryptTokenRecords(const std::vector<TokenRecord>& records,
                                         std::string_view passcode) {
    // Tokens are archived as a plain array of OTPToken objects, the only shape
    // tokenRecordsFromArchive accepts on the way back.
    ArchiveValue::Array tokens;
    tokens.reserve(records.size());
    for (const TokenRecord& record : records) {
        tokens.emplace_back(record.toOTPToken());
    }
    DomainError error;
    const std::optional<Bytes> archive =
        ar_archivedDataWithRootObject(ArchiveValue(std::move(tokens)), true, &error);
    if (!archive) {
        throw DomainErrorException(std::move(error));
    }
    Bytes payload = Cryptor::encrypt(*archive, passcode);
    // The limit applies to the encrypted size and raises tokenDataInvalid before anything reaches
    // the store.
    if (payload.size() > maxPayloadSize) {
        throw iCloudManagerException(Error::tokenDataInvalid);
    }
    return payload;
}

void iCloudManager::setTokenRecords(const std::vector<TokenRecord>& records) {
    // Writing needs sync on and a saved passcode; with no saved passcode, the call returns without
    // writing or notifying.
    if (!iCloudEnabled()) {
        throw iCloudManagerException(Error::iCloudNotEnabled);
    }
    std::optional<std::string> passcode = getStoredPassword();
    if (!passcode) {
        return;
    }
    Bytes payload;
    // The passcode is wiped on both the failing and the succeeding path before the store is
    // touched.
    try {
        payload = encryptTokenRecords(records, *passcode);
    } catch (...) {
        wipeString(passcode);
        throw;
    }
    wipeString(passcode);
    UbiquitousStore& store = ubiquitousStore();
    // When setData returns false, the refusal is passed to throwStoreFailure along with the action
    // that failed.
    if (!store.setData(payload, tokensKeyText())) {
        throwStoreFailure("written to");
    }
    // Both notification kinds are posted only after the write and the synchronize request.
    store.synchronize();
    postDarwin(didChangeSettingsDarwinNotification);
    post(didChangeSettingsNotification);
}

} // namespace kesh
