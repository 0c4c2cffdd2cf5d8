/*
 * Implements four keshctl commands that change the sync settings: enable, disable, reset and
 * passcode-change. Each runner parses its arguments and stops after printing help when asked.
 * Otherwise it opens a ManagerSession and works through its iCloudManager. A failure is thrown as
 * a CommandFailure or a manager exception, and reportingFailures, given the command's name and
 * usage, turns it into output. Checks that need the stored payload run before anything is written,
 * and ManagerSession::flushNotifications is called after a change and before the success message.
 */
#include "SyncSettingsCommands.h"

#include "Arguments.h"
#include "CommandFailure.h"
#include "Confirmation.h"
#include "FailureReport.h"
#include "ManagerSession.h"
#include "PasscodeInput.h"
#include "PayloadWriting.h"
#include "davezeziv-common/sync/iCloudManager.h"
#include "platform/memory/WipeString.h"
#include "platform/ubiquitous-store/UbiquitousStore.h"

#include <functional>
#include <iostream>
#include <optional>

namespace kesh::keshctl {
namespace {

// Each usage line is shown by printHelp, passed to reportingFailures for error output and stored
// in the matching Command at the end of the file.
constexpr std::string_view kEnableUsage = "keshctl enable [--ask-each-time] [--passcode-stdin]";
constexpr std::string_view kDisableUsage = "keshctl disable";
constexpr std::string_view kResetUsage = "keshctl reset [--yes]";
constexpr std::string_view kPasscodeChangeUsage = "keshctl passcode-change [--passcode-stdin]";

// Returns Success so that a runner given --help ends there, before any session is opened.
int printHelp(std::string_view usage, std::string_view text) {
    std::cout << "usage: " << usage << "\n\n" << text;
    return Success;
}

// Throws before any passcode is asked or any setting touched, so a missing payload leaves
// everything as it was.
void requirePayload(iCloudManager& manager) {
    if (!manager.iCloudDataPresent()) {
        throw CommandFailure("no payload in the store; nothing changed (the phone writes one "
                             "when sync is turned on there, 'keshctl init' makes an empty one)");
    }
}

int runEnable(std::span<const std::string> args) {
    return reportingFailures("enable", kEnableUsage, [&] {
        const Arguments arguments = parseArguments(args, {"--ask-each-time", "--passcode-stdin"});
        if (arguments.help) {
            return printHelp(
                kEnableUsage,
                "Turns sync on with the passcode of the stored payload, which is checked\n"
                "first: a passcode that does not open the payload changes nothing. The\n"
                "passcode is saved in the keychain, or with --ask-each-time kept nowhere and\n"
                "asked by each program. --passcode-stdin: the first line of standard input.\n");
        }
        const bool askEachTime = arguments.has("--ask-each-time");
        ManagerSession session;
        iCloudManager& manager = session.manager();
        // The payload is required first, so no passcode is asked when there is nothing to check it
        // against.
        requirePayload(manager);
        const Bytes passcode = readPasscode(arguments.has("--passcode-stdin"), "Sync passcode: ");
        // The records read are dropped: opening the payload with the typed passcode is only the
        // check, and it runs before enableiCloudWithPassword, so sync is turned on only after it
        // has returned.
        readPayload(manager, passcode);
        // The second argument is true unless --ask-each-time was given, matching the two messages
        // printed below.
        manager.enableiCloudWithPassword(PasscodeString(passcode).text(), !askEachTime);
        ManagerSession::flushNotifications();
        std::cout << (askEachTime ? "Sync is on; the passcode is asked each time.\n"
                                  : "Sync is on; the passcode is saved in the keychain.\n");
        return int(Success);
    });
}

// Sync goes off in the settings before the keychain is asked to forget the passcode, so a
// keychain failure still leaves sync off: the caller says both. Returns why the keychain failed.
std::optional<std::string> turnOff(const std::function<void()>& operation) {
    std::optional<std::string> why;
    try {
        operation();
    } catch (const DomainErrorException& exception) {
        why = describe(exception.error());
    } catch (const iCloudManagerException& exception) {
        why = describe(exception.error());
    }
    // Runs whether or not the operation failed with one of the two caught types; any other
    // exception leaves before this line and reaches reportingFailures.
    ManagerSession::flushNotifications();
    return why;
}

constexpr std::string_view kKeychainKept = "the saved passcode could not be removed from the "
                                           "keychain: ";

int runDisable(std::span<const std::string> args) {
    return reportingFailures("disable", kDisableUsage, [&] {
        if (parseArguments(args, {}).help) {
            return printHelp(kDisableUsage,
                             "Turns sync off and removes the saved passcode from the keychain. "
                             "The payload\nstays in the store.\n");
        }
        ManagerSession session;
        iCloudManager& manager = session.manager();
        // If the manager still reports sync on, the failure came before sync went off and its
        // reason alone is reported; otherwise sync is off and only the keychain step failed.
        // Either way the command fails.
        if (const auto why = turnOff([&] { manager.disableiCloud(); })) {
            throw CommandFailure(manager.iCloudEnabled()
                                     ? *why
                                     : "sync is off, but " + std::string(kKeychainKept) + *why);
        }
        std::cout << "Sync is off; the payload stays in the store.\n";
        return int(Success);
    });
}

int runReset(std::span<const std::string> args) {
    return reportingFailures("reset", kResetUsage, [&] {
        const Arguments arguments = parseArguments(args, {"--yes"});
        if (arguments.help) {
            return printHelp(kResetUsage,
                             "Deletes the synced token list from the store and turns sync off. "
                             "Asks for\nconfirmation on the terminal unless --yes is given.\n");
        }
        // Confirmation comes before the session is opened, so a refusal touches nothing; --yes
        // skips the question.
        if (!arguments.has("--yes")) {
            std::string whyNot;
            if (!confirmOnTerminal("Delete the synced token list from the store and turn sync "
                                   "off? [y/N] ",
                                   whyNot)) {
                // confirmOnTerminal leaves its reason in whyNot, which starts the message.
                throw CommandFailure(whyNot + "; nothing deleted (--yes deletes without asking)");
            }
        }
        ManagerSession session;
        iCloudManager& manager = session.manager();
        // A keychain failure is held while the payload is checked: a payload still in the store is
        // reported instead of it.
        const auto why = turnOff([&] { manager.resetiCloudData(); });
        // Checked whatever turnOff returned; the message then tells whether sync is still on
        // ("nothing changed") or went off.
        if (manager.iCloudDataPresent()) {
            throw CommandFailure("the payload could not be deleted from " +
                                 manager.ubiquitousStore().folder().toStdString() +
                                 (manager.iCloudEnabled() ? "; nothing changed" : "; sync is off"));
        }
        if (why) {
            throw CommandFailure("the payload is deleted and sync is off, but " +
                                 std::string(kKeychainKept) + *why);
        }
        std::cout << "The payload is deleted and sync is off.\n";
        return int(Success);
    });
}

// Ask-each-time mode keeps no passcode the manager could change with, so the list is read with
// the current passcode and written again under the new one here.
void changeTypedPasscode(iCloudManager& manager, bool fromStdin) {
    Bytes newPasscode;
    if (fromStdin) {
        // From standard input the new passcode is the first line and the current one the second,
        // so the new one must be read first.
        newPasscode = readNewPasscode(true);
    }
    const Bytes current = readPasscode(fromStdin, "Current passcode: ");
    // The records are read under the current passcode, encrypted again under the new one and
    // written back; no keychain entry is involved.
    const std::vector<TokenRecord> records = readPayload(manager, current);
    if (!fromStdin) {
        // On the terminal the new passcode is asked only after the current one has opened the
        // payload.
        newPasscode = readNewPasscode(false);
    }
    writePayload(manager, iCloudManager::encryptTokenRecords(records, stringView(newPasscode)));
}

void changeSavedPasscode(iCloudManager& manager, bool fromStdin) {
    // The stored value is needed only to know whether one exists; it is passed to wipeString at
    // once and never used.
    std::optional<std::string> stored = manager.getStoredPassword();
    const bool found = stored.has_value();
    wipeString(stored);
    if (!found) {
        throw CommandFailure("no passcode is saved in the keychain; nothing changed");
    }
    const Bytes newPasscode = readNewPasscode(fromStdin);
    try {
        manager.changePassword(PasscodeString(newPasscode).text());
    } catch (const iCloudManagerException& exception) {
        // incorrectPassword becomes a message saying nothing changed; every other manager error is
        // rethrown unchanged for reportingFailures to describe.
        if (exception.error() == iCloudManagerError::incorrectPassword) {
            throw CommandFailure("the saved passcode does not open the payload (wrong passcode "
                                 "or damaged payload); nothing changed");
        }
        throw;
    }
}

int runPasscodeChange(std::span<const std::string> args) {
    return reportingFailures("passcode-change", kPasscodeChangeUsage, [&] {
        const Arguments arguments = parseArguments(args, {"--passcode-stdin"});
        if (arguments.help) {
            return printHelp(
                kPasscodeChangeUsage,
                "Writes the payload again under a new passcode, asked twice on the terminal.\n"
                "With a saved passcode, the new one is saved in its place; in ask-each-time\n"
                "mode the current passcode is asked first. --passcode-stdin: the new passcode\n"
                "is the first line of standard input and, in ask-each-time mode, the current\n"
                "one the second. The phone needs the new passcode too.\n");
        }
        const bool fromStdin = arguments.has("--passcode-stdin");
        ManagerSession session;
        iCloudManager& manager = session.manager();
        // Sync being on and a payload being present are checked in that order, both before any
        // passcode is read.
        if (!manager.iCloudEnabled()) {
            throw CommandFailure("sync is off; turn it on with 'keshctl enable' first");
        }
        requirePayload(manager);
        // With a saved passcode the manager does the change; otherwise the current passcode is
        // typed and the payload is rewritten in this file.
        if (manager.passcodeIsSaved()) {
            changeSavedPasscode(manager, fromStdin);
        } else {
            changeTypedPasscode(manager, fromStdin);
        }
        ManagerSession::flushNotifications();
        std::cout << "The passcode is changed; the phone needs the new one too.\n";
        return int(Success);
    });
}

} // namespace

// Each Command binds the name typed on the command line, the usage, a one-line summary and the
// runner.
const Command enableCommand{"enable", kEnableUsage,
                            "turn sync on with the payload's passcode (checked first)", runEnable};
const Command disableCommand{"disable", kDisableUsage,
                             "turn sync off and forget the saved passcode; the payload stays",
                             runDisable};
const Command resetCommand{"reset", kResetUsage, "delete the synced payload and turn sync off",
                           runReset};
const Command passcodeChangeCommand{"passcode-change", kPasscodeChangeUsage,
                                    "encrypt the synced payload under a new passcode",
                                    runPasscodeChange};

} // namespace kesh::keshctl
