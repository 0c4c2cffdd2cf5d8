#pragma once

#include <string>
#include <string_view>

namespace kesh::keshctl {

// text made safe to print on a terminal: control characters (which could drive the terminal)
// and malformed UTF-8 become U+FFFD. Names in a payload come from elsewhere.
std::string printableText(std::string_view text);

} // namespace kesh::keshctl
