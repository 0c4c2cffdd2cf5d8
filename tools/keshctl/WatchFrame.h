#pragma once

#include "TerminalLine.h"
#include "davezeziv-common/sync/iCloudManagerError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kesh::keshctl {

// One account as the watch shows it.
struct WatchRow {
    // Both already made safe for a terminal.
    std::string issuer;
    std::string account;
    // The digits, unformatted; empty when the token gives no code.
    std::string code;
    // Time-based tokens only.
    std::optional<std::int64_t> period;
};

// What the watch has to show instead of, or with, the codes.
enum class WatchStatus { codes, syncOff, passcodeNeeded, readFailed, waiting };

struct WatchView {
    WatchStatus status = WatchStatus::waiting;
    // Why the last read failed (readFailed).
    std::optional<iCloudManagerError> failure;
    // Why, when it was no error of the manager's own (the keychain's, say); terminal-safe.
    std::string failureDetail;
    // Terminal-safe.
    std::string separator;
    bool changeColorWhenCodeWillChange = false;
    // A full-screen view with a title and key hints; otherwise plain lines for a file or a pipe.
    bool live = false;
    // Block characters for the bars; otherwise ASCII.
    bool unicode = false;
    // 'p' types the passcode (ask-each-time mode, live view).
    bool offersPasscodeKey = false;
    bool enteringPasscode = false;
};

// The lines of one frame at now (seconds since 1970): one per account, with the seconds left
// and a shrinking bar for time-based codes.
std::vector<TerminalLine> watchFrame(const WatchView& view, const std::vector<WatchRow>& rows,
                                     double now);

// Seconds until a time-based code changes, from period down to 1; none for a period that is
// not positive or a time before 1970.
std::optional<std::int64_t> secondsLeft(std::int64_t period, double now);

} // namespace kesh::keshctl
