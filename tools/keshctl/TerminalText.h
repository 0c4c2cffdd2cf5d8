#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kesh::keshctl {

// Text from elsewhere made safe for one terminal line: what printableText replaces, and also the
// characters that would reorder or break the line (bidirectional embeddings, overrides and
// isolates; line and paragraph separators), become U+FFFD.
std::string terminalSafeText(std::string_view text);

// The columns text takes on a terminal: two for wide characters, none for combining marks.
std::size_t displayWidth(std::string_view text);

// The longest start of text that fits in columns, never cut inside a character; with ellipsis,
// a cut text ends in "…" within the same columns.
std::string truncateToColumns(std::string_view text, std::size_t columns, bool ellipsis = false);

} // namespace kesh::keshctl
