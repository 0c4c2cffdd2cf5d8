/*
 * Turns the failures that keshctl commands raise into one-line messages. describe maps manager
 * errors and domain errors, keychain errors in particular, to readable text. reportingFailures
 * runs a command body, catches each failure type it knows, writes the message to standard error
 * and returns an exit status.
 */
#include "FailureReport.h"

#include "CommandFailure.h"
#include "davezeziv-common/sync/Keychain.h"
#include "platform/keychain/KeychainStatus.h"

#include <exception>
#include <iostream>

namespace kesh::keshctl {

std::string_view describe(iCloudManagerError error) {
    switch (error) {
    case iCloudManagerError::tokenDataInvalid:
        return "the token list does not fit in a payload, or the payload does not read as one";
    case iCloudManagerError::iCloudNotEnabled:
        return "no payload in the store";
    case iCloudManagerError::incorrectPassword:
        return "wrong passcode or damaged payload";
    case iCloudManagerError::keychainAccessDenied:
        return "the keychain refused to give the saved passcode";
    }
    // The fallback for any value outside the listed cases.
    return "sync failed";
}

std::string describe(const DomainError& error) {
    if (error.domain == keychainErrorDomain) {
        switch (error.code) {
        case keychain_status::notAvailable:
            return "no keychain (freedesktop Secret Service) answers in this session: start "
                   "gnome-keyring or KWallet";
        case keychain_status::authorizationFailed:
            return "the keychain refused access: it is locked, or the unlock prompt was "
                   "dismissed";
        case keychain_status::noDefaultKeychain:
            return "the keychain has no default keyring to keep the passcode in";
        default:
            break;
        }
        // Other keychain codes keep the error's own description behind a keychain prefix.
        return "keychain error: " + error.description();
    }
    // The localized description is preferred, and the plain description is used when it is empty.
    return error.localizedDescription.empty() ? error.description() : error.localizedDescription;
}

int reportingFailures(std::string_view command, std::string_view usage,
                      const std::function<int()>& body) {
    const auto report = [&](std::string_view message) {
        // Standard output is flushed first, so lines already printed appear before the error when
        // both streams go to one terminal.
        std::cout.flush();
        std::cerr << "keshctl " << command << ": " << message << '\n';
    };
    try {
        return body();
    } catch (const CommandFailure& failure) {
        report(failure.message());
        if (failure.exitStatus() == UsageError) {
            std::cerr << "usage: " << usage << '\n';
        }
        // Only CommandFailure carries its own exit status; every other caught exception ends with
        // Failure.
        return failure.exitStatus();
    } catch (const iCloudManagerException& exception) {
        report(describe(exception.error()));
    } catch (const DomainErrorException& exception) {
        report(describe(exception.error()));
    } catch (const std::exception& exception) {
        // std::exception is caught last, so the more specific handlers above it are tried first.
        report(exception.what());
    }
    return Failure;
}

} // namespace kesh::keshctl
