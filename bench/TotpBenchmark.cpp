/*
 * Compares generating SHA-1 TOTP codes with kesh::Token against liboath, first for one secret,
 * then cycling through 100 distinct secrets. Each iteration makes one six-digit code with a
 * 30-second step from the fixed start time, then advances the time by one step.
 */
#include "common/Token.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <liboath/oath.h>
#include <string>
#include <vector>

namespace {

// RFC 6238's SHA-1 seed: 20 bytes.
constexpr char kSecret[] = "12345678901234567890";
constexpr double kStart = 1111111109;

void BM_TotpSha1_Kesh(benchmark::State& state) {
    const kesh::Token token(kesh::bytesFromString(kSecret), "Example", "alice", 6,
                            kesh::TokenAlgorithm::sha1, kesh::TokenType::totp(30));
    double time = kStart;
    for (auto _ : state) {
        std::string code = token.getCode(time);
        benchmark::DoNotOptimize(code);
        // One period per iteration moves every code to the next time step.
        time += 30;
    }
}
BENCHMARK(BM_TotpSha1_Kesh);

void BM_TotpSha1_Liboath(benchmark::State& state) {
    // liboath needs oath_init first; each liboath benchmark pairs it with oath_done, which also
    // runs after a failure breaks the loop.
    if (oath_init() != OATH_OK) {
        state.SkipWithError("oath_init failed");
        return;
    }
    char code[16];
    auto time = static_cast<time_t>(kStart);
    for (auto _ : state) {
        // sizeof kSecret - 1 drops the terminating NUL and passes the 20 secret bytes; the 0 is
        // the start time.
        if (oath_totp_generate(kSecret, sizeof kSecret - 1, time, 30, 0, 6, code) != OATH_OK) {
            state.SkipWithError("oath_totp_generate failed");
            break;
        }
        benchmark::DoNotOptimize(code);
        time += 30;
    }
    oath_done();
}
BENCHMARK(BM_TotpSha1_Liboath);

// More distinct secrets than the per-thread keyed-state cache holds: every code starts cold.
constexpr int kManyTokens = 100;

std::string manySecret(int i) {
    std::string secret = kSecret;
    // The first two characters hold i in base 26, low digit first, e.g. i = 27 gives "BB"; since
    // i/26 reaches at most 3, all 100 secrets differ.
    secret[0] = static_cast<char>('A' + i % 26);
    secret[1] = static_cast<char>('A' + i / 26);
    return secret;
}

void BM_TotpSha1ManyTokens_Kesh(benchmark::State& state) {
    std::vector<kesh::Token> tokens;
    for (int i = 0; i < kManyTokens; ++i) {
        tokens.emplace_back(kesh::bytesFromString(manySecret(i)), "Example", "alice", 6,
                            kesh::TokenAlgorithm::sha1, kesh::TokenType::totp(30));
    }
    double time = kStart;
    std::size_t next = 0;
    for (auto _ : state) {
        std::string code = tokens[next].getCode(time);
        benchmark::DoNotOptimize(code);
        // Round-robin, so a token comes back only after the other 99.
        next = (next + 1) % tokens.size();
        time += 30;
    }
}
BENCHMARK(BM_TotpSha1ManyTokens_Kesh);

void BM_TotpSha1ManyTokens_Liboath(benchmark::State& state) {
    if (oath_init() != OATH_OK) {
        state.SkipWithError("oath_init failed");
        return;
    }
    std::vector<std::string> secrets;
    for (int i = 0; i < kManyTokens; ++i) {
        secrets.push_back(manySecret(i));
    }
    char code[16];
    auto time = static_cast<time_t>(kStart);
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string& secret = secrets[next];
        if (oath_totp_generate(secret.data(), secret.size(), time, 30, 0, 6, code) != OATH_OK) {
            state.SkipWithError("oath_totp_generate failed");
            break;
        }
        benchmark::DoNotOptimize(code);
        next = (next + 1) % secrets.size();
        time += 30;
    }
    oath_done();
}
BENCHMARK(BM_TotpSha1ManyTokens_Liboath);

} // namespace
