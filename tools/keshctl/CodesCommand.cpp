/*
 * Implements the codes subcommand. It reads the synced token records either through an
 * iCloudManager started the way the profile's programs start it, or by decrypting the stored
 * payload with a passcode read from standard input. It then prints each record's code as JSON or
 * as an aligned table. The moment is fixed once per run, so every row uses the same time. Failures
 * are turned into a message and an exit status by reportingFailures.
 */
#include "CodesCommand.h"

#include "CommandFailure.h"
#include "FailureReport.h"
#include "JsonWriter.h"
#include "ManagerSession.h"
#include "PasscodeInput.h"
#include "PayloadWriting.h"
#include "TerminalText.h"
#include "TimeOption.h"
#include "common/Date.h"
#include "davezeziv-common/presentation/ViewPreferencesManager.h"
#include "davezeziv-common/sync/iCloudManager.h"
#include "platform/memory/WipeString.h"
#include "platform/runloop/NotificationCenter.h"

#include <any>
#include <cmath>
#include <iostream>
#include <optional>
#include <vector>

namespace kesh::keshctl {
namespace {

constexpr std::string_view kUsage = "keshctl codes [--json] [--time SECONDS] [--passcode-stdin]";

struct Options {
    bool json = false;
    bool passcodeFromStdin = false;
    std::optional<double> time;
};

// A later --time overrides an earlier one. Any argument not listed, positional ones included, is a
// usage error.
Options parse(std::span<const std::string> args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::optional<std::string_view> timeText;
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--passcode-stdin") {
            options.passcodeFromStdin = true;
        } else if (arg == "--time") {
            if (++i == args.size()) {
                throw CommandFailure("--time needs a value", UsageError);
            }
            timeText = args[i];
        } else if (arg.starts_with("--time=")) {
            timeText = std::string_view(arg).substr(7);
        } else {
            throw CommandFailure("unknown argument '" + arg + "'", UsageError);
        }
        if (timeText) {
            options.time = parseSecondsSince1970(*timeText);
            if (!options.time) {
                throw CommandFailure("--time needs seconds since 1970, not '" +
                                         std::string(*timeText) + "'",
                                     UsageError);
            }
        }
    }
    return options;
}

// Why the manager has no records after a read, most precise reason first. The reason it
// announced is the one of this read; the last error in the settings may be older.
[[noreturn]] void failWithReason(iCloudManager& manager,
                                 std::optional<iCloudManagerError> announced) {
    // An empty store is reported before any passcode reason.
    if (!manager.iCloudDataPresent()) {
        throw CommandFailure(std::string(describe(iCloudManagerError::iCloudNotEnabled)));
    }
    // A read that stayed silent, or a refused saved passcode, is explained by the keychain:
    // what it throws, or that it holds nothing.
    if (manager.passcodeIsSaved() &&
        (!announced || *announced == iCloudManagerError::incorrectPassword)) {
        // The stored password is fetched only to learn whether one exists. It is passed to
        // wipeString right away, and only whether it was found is kept.
        std::optional<std::string> stored = manager.getStoredPassword();
        const bool found = stored.has_value();
        wipeString(stored);
        if (!found) {
            throw CommandFailure("no passcode is saved in the keychain; run 'keshctl enable' "
                                 "again, or give it with --passcode-stdin");
        }
    }
    // Without an announced reason, a generic message is used.
    throw CommandFailure(announced ? std::string(describe(*announced))
                                   : std::string("the token list could not be read"));
}

// The records as this profile's programs read them: with the saved passcode, or in
// ask-each-time mode with one typed on the terminal.
std::vector<TokenRecord> recordsOfManager(iCloudManager& manager) {
    // This is checked before start, so sync being off gets its own message instead of a generic
    // read failure.
    if (!manager.iCloudEnabled()) {
        throw CommandFailure("sync is off; turn it on with 'keshctl enable', or give the "
                             "passcode with --passcode-stdin");
    }
    std::optional<iCloudManagerError> announced;
    // The observer is registered before start so that a failure posted during start is caught. It
    // keeps the last reason posted, parsed from the string under errorReasonKey, and ignores a
    // value of any other type.
    const ObserverToken observer = NotificationCenter::defaultCenter().addObserver(
        std::string(iCloudManager::couldNotRetrieveTokenRecordsNotification), &manager,
        ObserverQueue::Posting, [&](const Notification& notification) {
            const auto found =
                notification.userInfo.find(std::string(iCloudManager::errorReasonKey));
            if (found != notification.userInfo.end()) {
                if (const auto* raw = std::any_cast<std::string>(&found->second)) {
                    announced = iCloudManagerErrorFromRawValue(*raw);
                }
            }
        });
    manager.start();
    // A passcode is asked only when nothing was read, sync is on, no passcode is saved or already
    // set, and data exists. announced is reset so that only a reason posted after the typed
    // passcode is kept.
    if (!manager.tokenRecords() && manager.iCloudEnabled() && !manager.passcodeIsSaved() &&
        !manager.passcode() && manager.iCloudDataPresent()) {
        const Bytes passcode = readPasscode(false, "Sync passcode: ");
        announced.reset();
        manager.setPasscode(std::string(stringView(passcode)));
    }
    if (!manager.tokenRecords()) {
        failWithReason(manager, announced);
    }
    return *manager.tokenRecords();
}

// Whole seconds until a TOTP code changes.
std::int64_t secondsLeft(double time, std::int64_t period) {
    // Example: time 1000.7 with period 30 gives floor 1000, 10 seconds into the period, and 20
    // left.
    const double intoPeriod = std::fmod(std::floor(time), static_cast<double>(period));
    return period - static_cast<std::int64_t>(intoPeriod);
}

std::size_t columnWidth(std::string_view text) {
    std::size_t width = 0;
    for (const char c : text) {
        // Counts only the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each encoded
        // character counts once; "é" is two bytes but width 1.
        width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return width;
}

void writeJson(const std::vector<TokenRecord>& records, double time) {
    JsonWriter out;
    out.beginArray();
    for (const TokenRecord& record : records) {
        const Token& token = record.token();
        out.beginObject();
        out.key("recordID").string(record.recordID());
        out.key("issuer").stringOrNull(token.issuer());
        out.key("accountName").stringOrNull(token.accountName());
        out.key("type").string(token.type().name());
        if (token.type().isTOTP()) {
            // A missing period or counter is written as 0, not left out.
            out.key("period").integer(token.period().value_or(0));
        } else {
            out.key("counter").integer(token.counter().value_or(0));
        }
        out.key("algorithm").string(rawValue(token.algorithm()));
        out.key("digits").integer(token.numDigits());
        out.key("accentColor").stringOrNull(token.accentColorString());
        const std::string code = token.getCode(time);
        // This is the same test as in the code subcommand: an empty code from a token with digits
        // becomes JSON null.
        if (code.empty() && token.numDigits() > 0) {
            out.key("code").null();
        } else {
            out.key("code").string(code);
        }
        out.endObject();
    }
    out.endArray();
    std::cout << out.text() << '\n';
}

void writeTable(const std::vector<TokenRecord>& records, double time) {
    struct Row {
        std::string issuer;
        std::string account;
        std::string code;
        std::string left;
    };
    std::vector<Row> rows;
    std::size_t issuerWidth = 0;
    std::size_t accountWidth = 0;
    std::size_t codeWidth = 0;
    for (const TokenRecord& record : records) {
        const Token& token = record.token();
        // Issuer and account pass through terminalSafeText before their widths are measured, so
        // the padding matches what is printed.
        Row row{terminalSafeText(token.standardizedIssuer()),
                terminalSafeText(token.accountName().value_or("")),
                {},
                {}};
        const std::string code = token.getCode(time);
        if (code.empty() && token.numDigits() > 0) {
            row.code = "(no code)";
        } else {
            row.code = terminalSafeText(ViewPreferencesManager::formatCodeWithSeparator(code));
            // Only time-based rows with a code get a seconds column; counter rows and "(no code)"
            // rows leave left empty.
            if (token.type().isTOTP()) {
                row.left = std::to_string(secondsLeft(time, *token.period())) + "s";
            }
        }
        issuerWidth = std::max(issuerWidth, columnWidth(row.issuer));
        accountWidth = std::max(accountWidth, columnWidth(row.account));
        codeWidth = std::max(codeWidth, columnWidth(row.code));
        rows.push_back(std::move(row));
    }
    const auto padded = [](const std::string& text, std::size_t width) {
        // width is the column maximum taken over these same rows, so the subtraction does not go
        // below zero.
        return text + std::string(width - columnWidth(text), ' ');
    };
    for (const Row& row : rows) {
        std::string line =
            padded(row.issuer, issuerWidth) + "  " + padded(row.account, accountWidth) + "  " +
            (row.left.empty() ? row.code : padded(row.code, codeWidth) + "  " + row.left);
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        std::cout << line << '\n';
    }
}

int run(std::span<const std::string> args) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::cout
                << "usage: " << kUsage << "\n\n"
                << "Prints every synced account with its code: issuer, account, code and, for\n"
                   "time-based codes, the seconds it stays valid. The token list is read as\n"
                   "the other programs of this profile read it (sync must be on; in\n"
                   "ask-each-time mode the passcode is asked on the terminal).\n\n"
                   "  --json            a JSON array of the accounts (see README)\n"
                   "  --time SECONDS    the moment, as seconds since 1970; default now\n"
                   "  --passcode-stdin  decrypt the stored list with the first line of standard\n"
                   "                    input, whatever the sync settings; changes nothing\n";
            return int(Success);
        }
    }
    return reportingFailures("codes", kUsage, [&] {
        const Options options = parse(args);
        // One moment serves every record in this run.
        const double time = options.time.value_or(Date::timeIntervalSince1970());
        ManagerSession session;
        iCloudManager& manager = session.manager();
        // With --passcode-stdin the payload is decrypted directly, without going through the
        // manager's sync settings or saved passcode.
        const std::vector<TokenRecord> records =
            options.passcodeFromStdin ? readPayload(manager, readPasscode(true, nullptr))
                                      : recordsOfManager(manager);
        if (options.json) {
            writeJson(records, time);
        } else {
            writeTable(records, time);
        }
        std::cout.flush();
        // Checking the stream state after the flush turns a failed write to standard output, such
        // as to a closed pipe, into Failure.
        return std::cout ? int(Success) : int(Failure);
    });
}

} // namespace

const Command codesCommand{"codes", kUsage, "print the codes of the synced accounts", run};

} // namespace kesh::keshctl
