/*
 * Maps each manager error to the fixed text kept as the last error and back, by a linear scan of
 * one four-entry table, and builds the two exception types whose what() carries that text or a
 * lower layer's description.
 */
#include "davezeziv-common/sync/iCloudManagerError.h"

#include <array>
#include <string>
#include <utility>

namespace kesh {

namespace {

constexpr std::array<std::pair<iCloudManagerError, std::string_view>, 4> kRawValues{{
    {iCloudManagerError::tokenDataInvalid, "TokenDataInvalid"},
    {iCloudManagerError::iCloudNotEnabled, "iCloudNotEnabled"},
    {iCloudManagerError::incorrectPassword, "IncorrectPassword"},
    {iCloudManagerError::keychainAccessDenied, "KeychainAccessDenied"},
}};

} // namespace

std::string_view rawValue(iCloudManagerError error) {
    for (const auto& [candidate, text] : kRawValues) {
        if (candidate == error) {
            return text;
        }
    }
    return {};
}

// Matching is exact and case-sensitive, so "tokendatainvalid" gives none.
std::optional<iCloudManagerError> iCloudManagerErrorFromRawValue(std::string_view text) {
    for (const auto& [error, candidate] : kRawValues) {
        if (candidate == text) {
            return error;
        }
    }
    return std::nullopt;
}

iCloudManagerException::iCloudManagerException(iCloudManagerError error)
    : std::runtime_error(std::string(rawValue(error)))
    , m_error(error) {}

DomainErrorException::DomainErrorException(DomainError error)
    : std::runtime_error(error.description())
    , m_error(std::move(error)) {}

} // namespace kesh
