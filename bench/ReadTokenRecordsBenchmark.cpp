/*
 * Times reading a synced list of 1000 token records through iCloudManager and compares it with the
 * two PBKDF2 derivations alone. realisticRecords builds a fixed, varied list. The benchmark
 * encrypts that list with the passcode and writes it to a temporary store under the manager's
 * tokens key. It checks one untimed read against the original, then times repeated reads with the
 * same passcode. Temporary folders and an in-memory keychain keep the run apart from the user's
 * own data.
 */
#include "common/Color.h"
#include "common/Token.h"
#include "common/TokenAlgorithm.h"
#include "common/TokenRecord.h"
#include "common/TokenType.h"
#include "common/UUID.h"
#include "davezeziv-common/sync/iCloudManager.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "platform/ubiquitous-store/UbiquitousStore.h"

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <openssl/evp.h>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kPasscode = "correct horse battery staple";
constexpr std::size_t kTokenCount = 1000;
constexpr int kRounds = 10000;

// A list like a heavy user's: mostly TOTP SHA-1 with 20-byte secrets, some longer secrets and
// other algorithms, some HOTP counters beyond 2^63, labels of everyday lengths.
std::vector<kesh::TokenRecord> realisticRecords() {
    constexpr std::array<std::string_view, 8> issuers{
        "GitHub",          "Google",   "Amazon Web Services", "Dropbox", "Example Bank",
        "Ünïcødé Sérvice", "Mastodon", "Corporate VPN"};
    constexpr std::array<std::size_t, 4> secretLengths{20, 20, 32, 64};
    constexpr std::array<kesh::TokenAlgorithm, 6> algorithms{
        kesh::TokenAlgorithm::sha1,   kesh::TokenAlgorithm::sha1,   kesh::TokenAlgorithm::sha1,
        kesh::TokenAlgorithm::sha256, kesh::TokenAlgorithm::sha512, kesh::TokenAlgorithm::md5};
    // The fixed seed repeats the secret lengths, bytes, algorithms and counters on every run; only
    // the UUIDs differ.
    std::mt19937_64 random(20240601);
    std::vector<kesh::TokenRecord> records;
    records.reserve(kTokenCount);
    for (std::size_t i = 0; i < kTokenCount; ++i) {
        // Lengths come from {20, 20, 32, 64}, so 20-byte secrets are twice as likely as either
        // other length.
        kesh::Bytes secret(secretLengths[random() % secretLengths.size()]);
        for (auto& byte : secret) {
            byte = static_cast<std::uint8_t>(random());
        }
        // Every fifth record (i = 4, 9, 14, ...) is HOTP with a full 64-bit random counter; among
        // the others, i divisible by 7 gets a 60-second period and the rest 30.
        const kesh::TokenType type = i % 5 == 4 ? kesh::TokenType::hotp(random())
                                                : kesh::TokenType::totp(i % 7 == 0 ? 60 : 30);
        std::optional<kesh::Color> accent;
        // Even records get an accent whose hue steps by 1/360 per index and wraps every 360.
        if (i % 2 == 0) {
            accent = kesh::Color::fromHSBA(static_cast<double>(i % 360) / 360.0, 0.8, 0.9, 1.0);
        }
        // Every third record (i = 0, 3, 6, ...) has 8 digits, the rest 6; algorithms are drawn so
        // SHA-1 comes half the time.
        kesh::Token token(std::move(secret),
                          std::string(issuers[i % issuers.size()]) + " " + std::to_string(i),
                          "user" + std::to_string(i) + "@example.com", i % 3 == 0 ? 8 : 6,
                          algorithms[random() % algorithms.size()], type, accent);
        records.emplace_back(kesh::randomUUIDString(), std::move(token));
    }
    return records;
}

// Reading the synced list as a program does: the store's file, decryption, the keyed archive and
// the records, through the manager.
void BM_ReadTokenRecords1000_Kesh(benchmark::State& state) {
    // The store watches its folder through the Qt event dispatcher, which needs an application.
    static int argc = 1;
    // QCoreApplication keeps references to argc and argv, so they are static to outlive it.
    static char name[] = "kesh_bench";
    static char* argv[] = {name, nullptr};
    std::optional<QCoreApplication> application;
    // In this binary main already creates an application; one is made here only when none exists
    // and is destroyed on return.
    if (QCoreApplication::instance() == nullptr) {
        application.emplace(argc, argv);
    }
    QTemporaryDir store;
    QTemporaryDir config;
    if (!store.isValid() || !config.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    kesh::iCloudManager::Configuration configuration;
    configuration.storeFolder = store.path();
    configuration.configFolder = config.path();
    // The session's keyring stays out of a benchmark.
    configuration.keychain = std::make_shared<kesh::InMemoryKeychain>();
    kesh::iCloudManager manager(std::move(configuration));

    const std::vector<kesh::TokenRecord> records = realisticRecords();
    // Encrypted once outside the loop, so only reading is timed.
    const kesh::Bytes payload = kesh::iCloudManager::encryptTokenRecords(records, kPasscode);
    const QString key =
        QString::fromUtf8(kesh::iCloudManager::tokensKey.data(),
                          static_cast<qsizetype>(kesh::iCloudManager::tokensKey.size()));
    if (!manager.ubiquitousStore().setData(payload, key)) {
        state.SkipWithError("cannot write the payload");
        return;
    }
    // Untimed first read, which also checks that the whole list comes back.
    const auto first = manager.decryptTokenDataWithPassword(kPasscode);
    // Comparing the whole list fails the benchmark if any record changed in the round trip, so a
    // broken read is not timed as a fast one.
    if (!first || *first != records) {
        state.SkipWithError("the payload does not read back as written");
        return;
    }

    for (auto _ : state) {
        // Each iteration reads and decrypts the stored payload again; DoNotOptimize keeps the
        // result.
        auto read = manager.decryptTokenDataWithPassword(kPasscode);
        benchmark::DoNotOptimize(read);
    }
    state.counters["payload_bytes"] = static_cast<double>(payload.size());
}
BENCHMARK(BM_ReadTokenRecords1000_Kesh)->Unit(benchmark::kMicrosecond);

// The floor: the two key derivations every password-form container needs.
void BM_ReadTokenRecords1000_Pbkdf2Twice(benchmark::State& state) {
    // Two PBKDF2-HMAC-SHA1 calls with kRounds iterations and 32-byte outputs; the salt contents do
    // not change the work.
    const std::array<unsigned char, 8> encryptionSalt{1, 2, 3, 4, 5, 6, 7, 8};
    const std::array<unsigned char, 8> hmacSalt{8, 7, 6, 5, 4, 3, 2, 1};
    unsigned char keys[2][32];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(kPasscode.data(), static_cast<int>(kPasscode.size()),
                          encryptionSalt.data(), static_cast<int>(encryptionSalt.size()), kRounds,
                          EVP_sha1(), 32, keys[0]);
        PKCS5_PBKDF2_HMAC(kPasscode.data(), static_cast<int>(kPasscode.size()), hmacSalt.data(),
                          static_cast<int>(hmacSalt.size()), kRounds, EVP_sha1(), 32, keys[1]);
        benchmark::DoNotOptimize(keys);
    }
}
BENCHMARK(BM_ReadTokenRecords1000_Pbkdf2Twice)->Unit(benchmark::kMicrosecond);

} // namespace
