#include "common/CryptoHelper.h"
#include "common/Date.h"
#include "common/Token.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace kesh {
namespace {

// HMAC identifiers by TokenAlgorithm case: sha1, sha256, sha512, md5.
constexpr std::array<std::int64_t, 4> kAlgorithmIdentifiers{0, 2, 4, 1};

// Widths beyond this are far outside any real token; capping keeps a hostile digit count from
// allocating without bound.
constexpr std::int64_t kMaxCodeLength = 1024;

std::optional<std::uint64_t> counterFor(const TokenType& type, std::optional<double> time) {
    if (const auto counter = type.counter()) {
        return counter;
    }
    const double t = time.value_or(Date::timeIntervalSince1970());
    const double q = std::floor(t / static_cast<double>(*type.period()));
    if (!std::isfinite(q) || q <= -1.0 || q >= 18446744073709551616.0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(q);
}

} // namespace

std::string Token::getCode(std::optional<double> time) const {
    const auto counter = counterFor(m_type, time);
    if (!counter) {
        // Time before 1970 or a period that is not positive: there is no code to show.
        return {};
    }
    const auto identifier =
        static_cast<std::uint64_t>(kAlgorithmIdentifiers[static_cast<std::size_t>(m_algorithm)]);
    const std::uint64_t value = CryptoHelper::getCodeWithSecret(m_secret, *counter, identifier);

    const auto width =
        static_cast<std::size_t>(std::clamp<std::int64_t>(m_numDigits, 0, kMaxCodeLength));
    const std::string digits = std::to_string(value);
    if (digits.size() > width) {
        return digits.substr(digits.size() - width);
    }
    return std::string(width - digits.size(), '0') + digits;
}

} // namespace kesh
