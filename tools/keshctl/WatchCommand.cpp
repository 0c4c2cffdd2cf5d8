/*
 * Implements keshctl watch. The arguments are read by hand into WatchSession::Options, and an
 * optional passcode line is taken from standard input. Then a ManagerSession is opened, and a
 * WatchSession over its manager runs until it returns the exit status. Failures thrown along the
 * way are reported by reportingFailures under the name watch.
 */
#include "WatchCommand.h"

#include "CommandFailure.h"
#include "FailureReport.h"
#include "ManagerSession.h"
#include "Passcode.h"
#include "WatchSession.h"

#include <cstdio>
#include <iostream>

namespace kesh::keshctl {
namespace {

constexpr std::string_view kUsage = "keshctl watch [--passcode-stdin] [--once]";

constexpr std::string_view kHelp =
    "Shows the current code of every synced account, one line each, with the seconds left\n"
    "until a time-based code changes, and follows changes made by the other programs.\n"
    "On a terminal the view fills the screen: q or Ctrl-C leaves it, r reads the synced\n"
    "accounts again, p types the passcode when sync asks for it each time. Keys come from\n"
    "the terminal, so standard input stays free for the passcode.\n"
    "When standard output is no terminal, a new snapshot is printed each time a code or\n"
    "the state of sync changes.\n\n"
    "  --passcode-stdin  the first line of standard input is the passcode, given whenever\n"
    "                    sync asks for it each time (a passcode saved in the keychain\n"
    "                    is used as it is); otherwise it is asked on the terminal\n"
    "  --once            print one snapshot and leave: status 0 when it shows the codes,\n"
    "                    1 when it says why it cannot\n";

int run(std::span<const std::string> args) {
    return reportingFailures("watch", kUsage, [&] {
        WatchSession::Options options;
        bool passcodeFromStdin = false;
        // Arguments are taken in order and the first unknown one fails at once, so "watch --foo
        // --help" is a usage error and prints no help.
        for (const std::string& arg : args) {
            if (arg == "--help" || arg == "-h") {
                std::cout << "usage: " << kUsage << "\n\n" << kHelp;
                return int(Success);
            }
            if (arg == "--passcode-stdin") {
                passcodeFromStdin = true;
            } else if (arg == "--once") {
                options.once = true;
            } else {
                throw CommandFailure("unknown argument '" + arg + "'", UsageError);
            }
        }
        if (passcodeFromStdin) {
            // The line is read before any session opens; without one, the command fails before
            // anything is shown.
            options.passcode = readPasscodeLine(stdin);
            if (!options.passcode) {
                throw CommandFailure("no passcode on standard input");
            }
        }
        ManagerSession session;
        WatchSession watch(session.manager(), std::move(options));
        // The session's own status is returned as the command's.
        return watch.run();
    });
}

} // namespace

const Command watchCommand{"watch", kUsage, "show the live codes of the synced accounts", run};

} // namespace kesh::keshctl
