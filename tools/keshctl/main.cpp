#include "CipherCommands.h"
#include "CodeCommand.h"
#include "Command.h"

#include <array>
#include <iostream>
#include <string>
#include <vector>

namespace {

using kesh::keshctl::Command;

const std::array<const Command*, 3> kCommands{
    &kesh::keshctl::codeCommand,
    &kesh::keshctl::encryptCommand,
    &kesh::keshctl::decryptCommand,
};

void printHelp(std::ostream& out) {
    out << "usage: keshctl <command> [options]\n\n"
           "Kesh Davezeziv on the command line: live one-time codes of your Kesh accounts.\n\n"
           "Commands:\n";
    for (const Command* command : kCommands) {
        out << "  " << command->usage << "\n      " << command->summary << '\n';
    }
    out << "\nRun 'keshctl <command> --help' for the options of one command.\n";
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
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
            return command->run(std::span(args).subspan(1));
        }
    }
    std::cerr << "keshctl: unknown command '" << args[0] << "'\n\n";
    printHelp(std::cerr);
    return kesh::keshctl::UsageError;
}
