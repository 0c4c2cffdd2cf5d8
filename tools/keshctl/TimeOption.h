#pragma once

#include <optional>
#include <string_view>

namespace kesh::keshctl {

// The value of --time: seconds since 1970, a fraction allowed, read the same in every locale.
std::optional<double> parseSecondsSince1970(std::string_view text);

} // namespace kesh::keshctl
