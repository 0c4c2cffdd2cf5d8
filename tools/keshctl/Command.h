#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kesh::keshctl {

// Exit statuses shared by every command.
enum ExitStatus : int { Success = 0, Failure = 1, UsageError = 2 };

// One subcommand: its name, its usage line, a one-line summary and its entry point, which gets
// the arguments after the subcommand's name.
struct Command {
    std::string_view name;
    std::string_view usage;
    std::string_view summary;
    int (*run)(std::span<const std::string> args);
};

} // namespace kesh::keshctl
