#pragma once

#include <cstdint>
#include <span>

namespace kesh {

// Equality whose running time depends only on the untrusted side's length, never on where the
// two differ: comparing a computed MAC with a received one must not tell an attacker how many
// leading bytes were right. An empty trusted side equals only an empty untrusted side.
bool isEqualInConsistentTime(std::span<const std::uint8_t> trusted,
                             std::span<const std::uint8_t> untrusted);

} // namespace kesh
