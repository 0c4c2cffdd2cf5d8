#include "davezeziv-common/sync/ConsistentTimeComparison.h"

#include <cstddef>

namespace kesh {

bool isEqualInConsistentTime(std::span<const std::uint8_t> trusted,
                             std::span<const std::uint8_t> untrusted) {
    if (trusted.empty()) {
        return untrusted.empty();
    }
    // Every byte of the untrusted side is visited, whatever was found before it.
    unsigned difference = trusted.size() == untrusted.size() ? 0U : 1U;
    for (std::size_t i = 0; i < untrusted.size(); ++i) {
        difference |= static_cast<unsigned>(trusted[i % trusted.size()] ^ untrusted[i]);
    }
    return difference == 0;
}

} // namespace kesh
