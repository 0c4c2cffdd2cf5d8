/*
 * Sorts a subcommand's raw arguments into a help request, a set of known flags that take no value,
 * and a bounded list of operands. It throws a usage CommandFailure on the first argument that fits
 * none of these.
 */
#include "Arguments.h"

#include "CommandFailure.h"

#include <algorithm>

namespace kesh::keshctl {

Arguments parseArguments(std::span<const std::string> args,
                         std::initializer_list<std::string_view> knownFlags,
                         std::size_t maxOperands) {
    Arguments parsed;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        // Help counts only while options are open, and it returns at once, so later bad arguments
        // are never checked; after "--", "--help" is an operand.
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            parsed.help = true;
            return parsed;
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg.starts_with("-")) {
            if (std::find(knownFlags.begin(), knownFlags.end(), arg) == knownFlags.end()) {
                throw CommandFailure("unknown option '" + arg + "'", UsageError);
            }
            // Flags go into a set, so a repeated flag counts once.
            parsed.flags.insert(arg);
        } else if (parsed.operands.size() == maxOperands) {
            throw CommandFailure(maxOperands == 0 ? "unexpected argument '" + arg + "'"
                                                  : "too many arguments",
                                 UsageError);
        } else {
            parsed.operands.push_back(arg);
        }
    }
    return parsed;
}

} // namespace kesh::keshctl
