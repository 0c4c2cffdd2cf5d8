/*
 * Implements the import, init and add commands, each wrapped by reportingFailures so that a thrown
 * failure becomes a message and an exit status. Each command checks its arguments and input before
 * it opens a ManagerSession, then reads or writes the store's payload through readPayload and
 * writePayload. add changes the list in one of two ways: it re-encrypts the payload under a
 * passcode the user gave, or it hands the records to the manager when the keychain holds the
 * passcode. init, and add's keychain path, call flushNotifications before they print success.
 */
#include "PayloadCommands.h"

#include "Arguments.h"
#include "CommandFailure.h"
#include "ContainerShape.h"
#include "FailureReport.h"
#include "ManagerSession.h"
#include "PasscodeInput.h"
#include "PayloadWriting.h"
#include "common/Token.h"
#include "common/TokenRecord.h"
#include "common/UUID.h"
#include "davezeziv-common/sync/iCloudManager.h"
#include "platform/memory/WipeString.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>

namespace kesh::keshctl {
namespace {

constexpr std::string_view kImportUsage = "keshctl import [--replace] FILE";
constexpr std::string_view kInitUsage = "keshctl init [--ask-each-time] [--passcode-stdin]";
constexpr std::string_view kAddUsage = "keshctl add [--passcode-stdin] URL...";

// Help always counts as success.
int printHelp(std::string_view usage, std::string_view text) {
    std::cout << "usage: " << usage << "\n\n" << text;
    return Success;
}

// At most one byte more than any payload, so that a larger file is recognised without being
// read whole.
Bytes readPayloadFile(const std::string& path) {
    // "-" means standard input. The unique_ptr then holds nullptr, so fclose is never called on
    // stdin.
    const bool fromStdin = path == "-";
    const std::string name = fromStdin ? "standard input" : path;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        fromStdin ? nullptr : std::fopen(path.c_str(), "rbe"), &std::fclose);
    std::FILE* stream = fromStdin ? stdin : file.get();
    if (stream == nullptr) {
        throw CommandFailure("cannot open " + name + ": " + std::strerror(errno));
    }
    // A single fread reads up to maxPayloadSize + 1 bytes. With a limit M, a file of M bytes gives
    // n = M and passes, while any larger file gives n = M + 1 and is refused after at most that
    // much is read.
    Bytes bytes(iCloudManager::maxPayloadSize + 1);
    const std::size_t n = std::fread(bytes.data(), 1, bytes.size(), stream);
    if (std::ferror(stream)) {
        throw CommandFailure("cannot read " + name + ": " + std::strerror(errno));
    }
    if (n > iCloudManager::maxPayloadSize) {
        throw CommandFailure(name + " is larger than " +
                             std::to_string(iCloudManager::maxPayloadSize) +
                             " bytes, more than any payload; nothing imported");
    }
    // Shrinks the buffer to what was read, so an empty file yields an empty payload, which the
    // container check then sees.
    bytes.resize(n);
    return bytes;
}

int runImport(std::span<const std::string> args) {
    return reportingFailures("import", kImportUsage, [&] {
        const Arguments arguments = parseArguments(args, {"--replace"}, 1);
        if (arguments.help) {
            return printHelp(
                kImportUsage,
                "Places FILE (- for standard input), a passcode-encrypted container such as\n"
                "'keshctl encrypt' writes or the phone syncs, as the payload of the store.\n"
                "Only its form is checked: the passcode is not needed. A payload already in\n"
                "the store is replaced only with --replace.\n");
        }
        if (arguments.operands.empty()) {
            throw CommandFailure("missing FILE", UsageError);
        }
        const std::string& path = arguments.operands.front();
        const Bytes payload = readPayloadFile(path);
        // The form is checked before any session opens, so a bad file never touches the store.
        if (const auto whyNot = whyNotPasscodeContainer(payload)) {
            throw CommandFailure((path == "-" ? std::string("standard input") : path) +
                                 " is not a passcode-encrypted container: " + *whyNot +
                                 "; nothing imported");
        }
        ManagerSession session;
        iCloudManager& manager = session.manager();
        // The existing-payload check applies only without --replace; with --replace, any stored
        // payload is overwritten.
        if (!arguments.has("--replace") && manager.iCloudDataPresent()) {
            throw CommandFailure("the store already holds a payload; nothing imported "
                                 "(--replace overwrites it)");
        }
        writePayload(manager, payload);
        std::cout << "The payload is imported."
                  << (manager.iCloudEnabled() ? "\n"
                                              : " Sync is off: 'keshctl enable' turns it on.\n");
        return int(Success);
    });
}

int runInit(std::span<const std::string> args) {
    return reportingFailures("init", kInitUsage, [&] {
        const Arguments arguments = parseArguments(args, {"--ask-each-time", "--passcode-stdin"});
        if (arguments.help) {
            return printHelp(
                kInitUsage,
                "Starts a synced token list as the phone does: writes an empty list encrypted\n"
                "with a new passcode (asked twice, or the first line of standard input with\n"
                "--passcode-stdin) and turns sync on, saving the passcode in the keychain, or\n"
                "with --ask-each-time keeping it nowhere. A payload already in the store is\n"
                "never replaced.\n");
        }
        // The store is checked before the passcode is asked for, so a user is not prompted for a
        // command that would refuse anyway.
        const bool askEachTime = arguments.has("--ask-each-time");
        ManagerSession session;
        iCloudManager& manager = session.manager();
        if (manager.iCloudDataPresent()) {
            throw CommandFailure("the store already holds a payload; nothing changed ('keshctl "
                                 "enable' turns sync on with it, 'keshctl reset' deletes it)");
        }
        const Bytes passcode = readNewPasscode(arguments.has("--passcode-stdin"));
        // The empty list is written before sync is turned on. If enabling throws, the payload
        // stays stored, which the two failure messages state.
        writePayload(manager, iCloudManager::encryptTokenRecords({}, stringView(passcode)));
        try {
            // The PasscodeString temporary lives until the end of the full expression, so its copy
            // is wiped as soon as the call returns or throws. The flag is true unless
            // --ask-each-time was given.
            manager.enableiCloudWithPassword(PasscodeString(passcode).text(), !askEachTime);
        } catch (const iCloudManagerException& exception) {
            throw CommandFailure("the empty token list is stored, but sync could not be turned "
                                 "on: " +
                                 std::string(describe(exception.error())));
        } catch (const DomainErrorException& exception) {
            throw CommandFailure("the empty token list is stored, but sync could not be turned "
                                 "on: " +
                                 describe(exception.error()));
        }
        // Runs before the message and the exit, so other programs hear that sync is now on.
        ManagerSession::flushNotifications();
        std::cout << (askEachTime ? "An empty token list is stored and sync is on; the passcode "
                                    "is asked each time.\n"
                                  : "An empty token list is stored and sync is on; the passcode "
                                    "is saved in the keychain.\n");
        return int(Success);
    });
}

// Parses every URL before anything else happens; the first that fails stops the command with a
// usage error. Positions count from 1, so the third of five is reported as "URL 3 of 5".
std::vector<Token> tokensOfURLs(const std::vector<std::string>& urls) {
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        URLReadFailure failure{};
        auto token = Token::tokenFromURLString(urls[i], &failure);
        if (!token) {
            // The URL itself is not repeated: it carries the secret.
            throw CommandFailure(
                "URL " + std::to_string(i + 1) + " of " + std::to_string(urls.size()) +
                    " is not a token: " + std::string(describe(failure)) + "; nothing written",
                UsageError);
        }
        tokens.push_back(std::move(*token));
    }
    return tokens;
}

void append(std::vector<TokenRecord>& records, const std::vector<Token>& tokens) {
    for (const Token& token : tokens) {
        // Each record gets a fresh random UUID string, so the same URL given twice adds two
        // accounts.
        records.emplace_back(randomUUIDString(), token);
    }
}

int runAdd(std::span<const std::string> args) {
    return reportingFailures("add", kAddUsage, [&] {
        const Arguments arguments =
            parseArguments(args, {"--passcode-stdin"}, std::numeric_limits<std::size_t>::max());
        if (arguments.help) {
            return printHelp(
                kAddUsage,
                "Appends one account per otpauth URL to the synced token list, each with a new\n"
                "identity, as the phone does. Sync must be on. The list is read and written\n"
                "with the saved passcode; in ask-each-time mode the passcode is asked on the\n"
                "terminal. --passcode-stdin: the first line of standard input is the passcode.\n"
                "A URL that does not read as a token stops the command before anything is\n"
                "written (status 2).\n");
        }
        if (arguments.operands.empty()) {
            throw CommandFailure("missing URL", UsageError);
        }
        // Parsing comes before the session opens, so a bad URL ends with status 2 before the store
        // is touched.
        const std::vector<Token> tokens = tokensOfURLs(arguments.operands);
        const bool fromStdin = arguments.has("--passcode-stdin");

        ManagerSession session;
        iCloudManager& manager = session.manager();
        // add requires sync to be on; an empty or absent payload alone is not what is checked
        // here.
        if (!manager.iCloudEnabled()) {
            throw CommandFailure("sync is off; turn it on with 'keshctl enable' or 'keshctl "
                                 "init' first");
        }
        try {
            // Without a saved passcode, or with --passcode-stdin, the given passcode both decrypts
            // the list and re-encrypts it, and the result is written straight to the store.
            // Otherwise the keychain passcode decrypts the list and the manager writes the records
            // itself.
            if (fromStdin || !manager.passcodeIsSaved()) {
                // Written under the passcode that has just opened it: the payload keeps its
                // passcode whatever the keychain holds.
                const Bytes passcode = readPasscode(fromStdin, "Sync passcode: ");
                std::vector<TokenRecord> records = readPayload(manager, passcode);
                append(records, tokens);
                writePayload(manager,
                             iCloudManager::encryptTokenRecords(records, stringView(passcode)));
            } else {
                // With a saved mode but an empty keychain answer, the command stops before reading
                // the store.
                std::optional<std::string> stored = manager.getStoredPassword();
                if (!stored) {
                    throw CommandFailure("no passcode is saved in the keychain; run 'keshctl "
                                         "enable' again, or give it with --passcode-stdin");
                }
                const Bytes passcode = bytesFromString(*stored);
                // Wipes the std::string from the keychain once its bytes have been copied into
                // passcode.
                wipeString(stored);
                std::vector<TokenRecord> records = readPayload(manager, passcode);
                append(records, tokens);
                manager.setTokenRecords(records);
                // Only this path flushes. The other path writes to the store directly, and other
                // programs see that through their store watchers.
                ManagerSession::flushNotifications();
            }
        } catch (const iCloudManagerException& exception) {
            // Here tokenDataInvalid is taken to mean the list grew too large. Any other manager
            // error is rethrown for reportingFailures to describe.
            if (exception.error() == iCloudManagerError::tokenDataInvalid) {
                throw CommandFailure("the token list would be too large for a payload; nothing "
                                     "written");
            }
            throw;
        }
        // Counts the parsed URLs, so one URL prints "Added 1 account." and three print "Added 3
        // accounts."
        std::cout << "Added " << tokens.size()
                  << (tokens.size() == 1 ? " account.\n" : " accounts.\n");
        return int(Success);
    });
}

} // namespace

const Command importCommand{"import", kImportUsage,
                            "place a passcode-encrypted container as the synced payload",
                            runImport};
const Command initCommand{
    "init", kInitUsage, "store an empty token list under a new passcode and turn sync on", runInit};
const Command addCommand{"add", kAddUsage, "append otpauth URLs to the synced token list", runAdd};

} // namespace kesh::keshctl
