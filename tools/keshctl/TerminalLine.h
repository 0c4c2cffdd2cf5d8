#pragma once

#include <string>
#include <vector>

namespace kesh::keshctl {

// How a piece of a line looks on a terminal that shows colours.
enum class TerminalStyle { normal, bold, dim, green, red, yellow };

// A piece of a line: text already made safe for a terminal, and its look.
struct TerminalSpan {
    std::string text;
    TerminalStyle style = TerminalStyle::normal;
};

// One line of output, without its line feed.
using TerminalLine = std::vector<TerminalSpan>;

inline std::string plainText(const TerminalLine& line) {
    std::string out;
    for (const TerminalSpan& span : line) {
        out += span.text;
    }
    return out;
}

} // namespace kesh::keshctl
