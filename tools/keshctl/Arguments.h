#pragma once

#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kesh::keshctl {

// The arguments of a command that takes flags without values and operands.
struct Arguments {
    bool help = false;
    std::set<std::string, std::less<>> flags;
    std::vector<std::string> operands;

    bool has(std::string_view flag) const { return flags.contains(flag); }
};

// Sorts args into known flags and operands (everything after "--" is an operand); an unknown
// option, or an operand where maxOperands is 0 or exceeded, throws a usage CommandFailure.
// --help or -h anywhere sets help and stops.
Arguments parseArguments(std::span<const std::string> args,
                         std::initializer_list<std::string_view> knownFlags,
                         std::size_t maxOperands = 0);

} // namespace kesh::keshctl
