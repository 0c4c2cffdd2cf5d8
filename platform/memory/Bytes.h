#pragma once

#include "platform/memory/WipingAllocator.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kesh {

// A byte string. Its storage is wiped when released, because secrets travel in it.
using Bytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

inline Bytes bytesFromString(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline std::string_view stringView(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace kesh
