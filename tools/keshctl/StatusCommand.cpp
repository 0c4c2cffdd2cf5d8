/*
 * Reports the sync state in plain text or JSON. It reads its values from a ManagerSession, then
 * prints them in the chosen form. It parses its own arguments rather than calling parseArguments.
 * The exit status also depends on standard output still being good after the flush.
 */
#include "StatusCommand.h"

#include "CommandFailure.h"
#include "FailureReport.h"
#include "JsonWriter.h"
#include "ManagerSession.h"
#include "TerminalText.h"
#include "davezeziv-common/sync/iCloudManager.h"
#include "platform/defaults/SharedDefaults.h"
#include "platform/ubiquitous-store/UbiquitousStore.h"

#include <QFileInfo>
#include <iostream>

namespace kesh::keshctl {
namespace {

constexpr std::string_view kUsage = "keshctl status [--json]";

int run(std::span<const std::string> args) {
    return reportingFailures("status", kUsage, [&] {
        bool json = false;
        // Arguments are taken in order. --help ends the command as soon as it is reached, but an
        // unknown argument before it throws a usage error first.
        for (const std::string& arg : args) {
            if (arg == "--help" || arg == "-h") {
                std::cout << "usage: " << kUsage << "\n\n"
                          << "Shows whether sync is on, whether the passcode is saved in the "
                             "keychain or asked\neach time, whether the store holds a payload, "
                             "the last sync failure and the\nprofile folders. Nothing is "
                             "decrypted and the keychain is not asked.\n";
                return int(Success);
            }
            if (arg == "--json") {
                json = true;
            } else {
                throw CommandFailure("unknown argument '" + arg + "'", UsageError);
            }
        }

        // The session opens only after the arguments have been accepted.
        ManagerSession session;
        iCloudManager& manager = session.manager();
        // All values are read before anything is printed, so both forms show the same snapshot.
        const bool enabled = manager.iCloudEnabled();
        const bool saved = manager.passcodeIsSaved();
        const bool present = manager.iCloudDataPresent();
        const auto lastError = manager.lastError();
        const std::string storeFolder = manager.ubiquitousStore().folder().toStdString();
        const std::string configFolder =
            QFileInfo(manager.userDefaults().filePath()).absolutePath().toStdString();

        if (json) {
            JsonWriter out;
            out.beginObject();
            out.key("syncEnabled").boolean(enabled);
            // The mode is reported only when sync is on. When it is off, the field is null,
            // matching the "-" in the text form.
            if (enabled) {
                out.key("passcodeMode").string(saved ? "saved" : "ask-each-time");
            } else {
                out.key("passcodeMode").null();
            }
            out.key("payloadPresent").boolean(present);
            if (lastError) {
                // JSON carries only the raw error value; the text form adds its description.
                out.key("lastError").string(rawValue(*lastError));
            } else {
                out.key("lastError").null();
            }
            // The folders go through JsonWriter's quoting, which escapes control characters; the
            // text form uses terminalSafeText instead.
            out.key("storeFolder").string(storeFolder);
            out.key("configFolder").string(configFolder);
            out.endObject();
            // Prints one line, such as
            // {"syncEnabled":false,"passcodeMode":null,"payloadPresent":false,"lastError":null,...}
            // followed by the two folders.
            std::cout << out.text() << '\n';
        } else {
            std::cout << "sync:          " << (enabled ? "on" : "off") << '\n'
                      << "passcode:      "
                      << (!enabled ? "-"
                          : saved  ? "saved in the keychain"
                                   : "asked each time")
                      << '\n'
                      << "payload:       " << (present ? "present" : "none") << '\n'
                      << "last error:    "
                      << (lastError ? std::string(rawValue(*lastError)) + " (" +
                                          std::string(describe(*lastError)) + ")"
                                    : std::string("none"))
                      << '\n'
                      << "store folder:  " << terminalSafeText(storeFolder) << '\n'
                      << "config folder: " << terminalSafeText(configFolder) << '\n';
        }
        std::cout.flush();
        // std::cout tests false after a failed write, for example to a closed pipe, and then the
        // status is Failure.
        return std::cout ? int(Success) : int(Failure);
    });
}

} // namespace

const Command statusCommand{"status", kUsage,
                            "show the sync settings, the stored payload and the last failure", run};

} // namespace kesh::keshctl
