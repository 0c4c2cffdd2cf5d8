#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kesh::keshctl {

// Why bytes cannot be a version-3 passcode-form container (03 01, two salts, IV, whole AES
// blocks, HMAC), judged from the header and the length alone; none when they can.
std::optional<std::string> whyNotPasscodeContainer(std::span<const std::uint8_t> bytes);

} // namespace kesh::keshctl
