/*
 * Entry point of keshctl: it strips the global folder options, then hands the arguments after the
 * command name to the matching entry of a fixed command table. Global options are recognised only
 * before the command and become environment variables of this process. No command, an unknown
 * command or a bad global option prints help to standard error and returns UsageError; help, -h
 * and --help print it to standard output and return Success.
 */
#include "CipherCommands.h"
#include "CodeCommand.h"
#include "CodesCommand.h"
#include "Command.h"
#include "PayloadCommands.h"
#include "StatusCommand.h"
#include "SyncSettingsCommands.h"
#include "WatchCommand.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using kesh::keshctl::Command;

// Help lists the commands in this order; the declared size must equal the entries, as fewer would
// leave null pointers that printHelp and main dereference.
const std::array<const Command*, 13> kCommands{
    &kesh::keshctl::codeCommand,    &kesh::keshctl::encryptCommand,
    &kesh::keshctl::decryptCommand, &kesh::keshctl::statusCommand,
    &kesh::keshctl::codesCommand,   &kesh::keshctl::enableCommand,
    &kesh::keshctl::disableCommand, &kesh::keshctl::passcodeChangeCommand,
    &kesh::keshctl::resetCommand,   &kesh::keshctl::initCommand,
    &kesh::keshctl::importCommand,  &kesh::keshctl::addCommand,
    &kesh::keshctl::watchCommand,
};

void printHelp(std::ostream& out) {
    out << "usage: keshctl <command> [options]\n\n"
           "Kesh Davezeziv on the command line: live one-time codes of your Kesh accounts.\n\n"
           "Commands:\n";
    for (const Command* command : kCommands) {
        out << "  " << command->usage << "\n      " << command->summary << '\n';
    }
    out << "\nGlobal options (before the command):\n"
           "  --store-dir DIR   the synced store folder (default: $KESH_STORE_DIR, else\n"
           "                    $XDG_DATA_HOME/kesh-davezeziv/ubiquitous-store)\n"
           "  --config-dir DIR  the shared settings folder (default: $KESH_CONFIG_DIR, else\n"
           "                    $XDG_CONFIG_HOME/kesh-davezeziv)\n"
           "\nRun 'keshctl <command> --help' for the options of one command.\n";
}

// The profile folders are resolved from the environment by every part of the program, so
// the options simply set it for this process.
bool takeGlobalOptions(std::vector<std::string>& args) {
    // Each option maps to the environment variable that holds its folder; both '--opt DIR' and
    // '--opt=DIR' are accepted.
    static constexpr std::array<std::pair<std::string_view, const char*>, 2> kFolders{{
        {"--store-dir", "KESH_STORE_DIR"},
        {"--config-dir", "KESH_CONFIG_DIR"},
    }};
    // Stops at the first argument that is no folder option, so a later --store-dir goes to the
    // command instead. A repeated option is applied each time, the last one winning.
    while (!args.empty()) {
        const auto* folder = std::find_if(kFolders.begin(), kFolders.end(), [&](const auto& f) {
            return args[0] == f.first || args[0].starts_with(std::string(f.first) + "=");
        });
        if (folder == kFolders.end()) {
            return true;
        }
        std::string value;
        if (args[0] == folder->first) {
            // An empty folder is refused just like a missing one.
            if (args.size() < 2 || args[1].empty()) {
                std::cerr << "keshctl: " << folder->first << " needs a folder\n";
                return false;
            }
            value = args[1];
            args.erase(args.begin(), args.begin() + 2);
        } else {
            value = args[0].substr(folder->first.size() + 1);
            args.erase(args.begin());
            if (value.empty()) {
                std::cerr << "keshctl: " << folder->first << " needs a folder\n";
                return false;
            }
        }
        ::setenv(folder->second, value.c_str(), 1);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // argv[0], the program name, is left out.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!takeGlobalOptions(args)) {
        return kesh::keshctl::UsageError;
    }
    if (args.empty()) {
        printHelp(std::cerr);
        return kesh::keshctl::UsageError;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printHelp(std::cout);
        return kesh::keshctl::Success;
    }
    for (const Command* command : kCommands) {
        if (args[0] == command->name) {
            // The command sees only its own arguments, without its name.
            return command->run(std::span(args).subspan(1));
        }
    }
    std::cerr << "keshctl: unknown command '" << args[0] << "'\n\n";
    printHelp(std::cerr);
    return kesh::keshctl::UsageError;
}
