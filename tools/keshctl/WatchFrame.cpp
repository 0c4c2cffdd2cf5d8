/*
 * Turns a WatchView and its rows into the styled lines of one watch frame at a given time, and
 * reads no other state. watchFrame frames the body with a title and key hints in the live view
 * only. The body is either one line per account or, when there are no codes to list, a status
 * message with advice. Each account line pads issuer and account to the widest entry, capped in
 * the live view, then shows the formatted code and, for time-based codes, a ten-cell bar and the
 * seconds left from secondsLeft. Red marks the last quarter of a period only when the view asks
 * for it.
 */
#include "WatchFrame.h"

#include "FailureReport.h"
#include "TerminalText.h"
#include "davezeziv-common/presentation/ViewPreferencesManager.h"

#include <algorithm>
#include <cmath>

namespace kesh::keshctl {
namespace {

// Cells in the countdown bar; the filled share is the seconds left over the period, rounded up.
constexpr std::size_t kBarCells = 10;
// Long names would push the codes off a terminal; files and pipes get them whole.
constexpr std::size_t kLiveIssuerColumns = 24;
constexpr std::size_t kLiveAccountColumns = 32;

// Pads by display width, not byte count, so multi-byte characters line up; text already at or over
// the width comes back unchanged, which is why callers truncate first.
std::string padded(std::string text, std::size_t columns) {
    const std::size_t width = displayWidth(text);
    if (width < columns) {
        text.append(columns - width, ' ');
    }
    return text;
}

std::string repeated(std::string_view piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

// A row without a code shows 'no code' in its place, so the code column width counts that text
// too.
std::string formattedCode(const WatchRow& row, const WatchView& view) {
    return row.code.empty() ? std::string("no code")
                            : ViewPreferencesManager::formatCode(row.code, view.separator);
}

void appendRows(std::vector<TerminalLine>& lines, const WatchView& view,
                const std::vector<WatchRow>& rows, double now) {
    std::size_t issuerColumns = 0;
    std::size_t accountColumns = 0;
    std::size_t codeColumns = 0;
    // Starts at one so the seconds column has a width even when no row has a positive period.
    std::size_t secondsColumns = 1;
    for (const WatchRow& row : rows) {
        issuerColumns = std::max(issuerColumns, displayWidth(row.issuer));
        accountColumns = std::max(accountColumns, displayWidth(row.account));
        codeColumns = std::max(codeColumns, displayWidth(formattedCode(row, view)));
        if (row.period && *row.period > 0) {
            // A 30-second period gives width 2, so 5 seconds prints as '  5s' and lines up under '
            // 30s'.
            secondsColumns = std::max(secondsColumns, std::to_string(*row.period).size());
        }
    }
    // Only the live view caps these; a file or pipe gets names whole, so the widths stay the
    // widest entry.
    if (view.live) {
        issuerColumns = std::min(issuerColumns, kLiveIssuerColumns);
        accountColumns = std::min(accountColumns, kLiveAccountColumns);
    }

    for (const WatchRow& row : rows) {
        TerminalLine line;
        line.push_back(
            {padded(truncateToColumns(row.issuer, issuerColumns, true), issuerColumns) + "  "});
        line.push_back(
            {padded(truncateToColumns(row.account, accountColumns, true), accountColumns) + "  "});
        const std::string code = formattedCode(row, view);
        const auto left =
            row.period && !row.code.empty() ? secondsLeft(*row.period, now) : std::nullopt;
        if (!left) {
            line.push_back({code, row.code.empty() ? TerminalStyle::dim : TerminalStyle::bold});
            lines.push_back(std::move(line));
            continue;
        }
        // With a period of 30, the last quarter starts at 7 seconds left: 7*4=28 is at most 30,
        // while 8*4=32 is not.
        const bool lastQuarter = *left * 4 <= *row.period;
        const TerminalStyle barStyle = !view.changeColorWhenCodeWillChange ? TerminalStyle::normal
                                       : lastQuarter                       ? TerminalStyle::red
                                                                           : TerminalStyle::green;
        line.push_back({code, view.changeColorWhenCodeWillChange && lastQuarter
                                  ? TerminalStyle::red
                                  : TerminalStyle::bold});
        // codeColumns is the maximum over these same formatted codes, so this never underflows;
        // two spaces follow the widest code so all bars start in one column.
        line.push_back({std::string(codeColumns - displayWidth(code) + 2, ' ')});
        // Example: 5 seconds left of 30 gives ceil(5/30*10)=ceil(1.67)=2 filled cells; the clamp
        // keeps at least one cell while any time is left.
        const auto filled = std::clamp<std::size_t>(
            static_cast<std::size_t>(std::ceil(static_cast<double>(*left) /
                                               static_cast<double>(*row.period) * kBarCells)),
            1, kBarCells);
        line.push_back({repeated(view.unicode ? "█" : "#", filled), barStyle});
        line.push_back(
            {repeated(view.unicode ? "░" : "-", kBarCells - filled), TerminalStyle::dim});
        std::string seconds = std::to_string(*left);
        line.push_back({" " + std::string(secondsColumns - seconds.size(), ' ') + seconds + "s",
                        TerminalStyle::dim});
        lines.push_back(std::move(line));
    }
}

void appendStatus(std::vector<TerminalLine>& lines, const WatchView& view) {
    const auto say = [&](std::string text, TerminalStyle style = TerminalStyle::normal) {
        lines.push_back({{std::move(text), style}});
    };
    // Reaching the codes case here means the list is empty, since watchFrame sends only non-empty
    // code lists to appendRows.
    switch (view.status) {
    case WatchStatus::codes:
        say("The synced list holds no accounts.");
        return;
    case WatchStatus::waiting:
        say("Reading the synced accounts…");
        return;
    case WatchStatus::syncOff:
        say("Sync is off: turn it on with 'keshctl enable', or in the preferences of Kesh "
            "Davezeziv.");
        return;
    case WatchStatus::passcodeNeeded:
        say(view.enteringPasscode ? "Sync asks for the passcode each time."
            : view.live           ? "Sync asks for the passcode each time: press p to type it."
                        : "Sync asks for the passcode each time: give it with --passcode-stdin.");
        return;
    case WatchStatus::readFailed:
        break;
    }
    // A readFailed view with neither a failure nor a detail is reported as tokenDataInvalid; a
    // manager error wins over the detail text.
    const auto failure = view.failure.value_or(iCloudManagerError::tokenDataInvalid);
    const std::string why = view.failure || view.failureDetail.empty()
                                ? std::string(describe(failure))
                                : view.failureDetail;
    say("Cannot read the synced accounts: " + why + ".", TerminalStyle::yellow);
    if (failure == iCloudManagerError::iCloudNotEnabled) {
        say("Turn on sync on the phone, or add accounts with 'keshctl add'.");
    } else if (view.live && failure == iCloudManagerError::incorrectPassword &&
               view.offersPasscodeKey) {
        say("Press p to type the passcode again.");
    } else if (view.live && failure == iCloudManagerError::keychainAccessDenied) {
        say("Unlock the keychain, then press r.");
    }
    if (view.live) {
        say("Watching for changes…", TerminalStyle::dim);
    }
}

} // namespace

// Example: period 30 at now 1000.4 floors to 1000, and 1000 % 30 = 10 gives 20 left; on an exact
// multiple it returns the full period, never 0. The !(now >= 0) test also rejects NaN, and the
// upper bound keeps the cast to int64 in range.
std::optional<std::int64_t> secondsLeft(std::int64_t period, double now) {
    if (period <= 0 || !(now >= 0) || now >= 9.2e18) {
        return std::nullopt;
    }
    const auto second = static_cast<std::int64_t>(std::floor(now));
    return period - second % period;
}

std::vector<TerminalLine> watchFrame(const WatchView& view, const std::vector<WatchRow>& rows,
                                     double now) {
    std::vector<TerminalLine> lines;
    if (view.live) {
        TerminalLine title{{"Kesh Davezeziv", TerminalStyle::bold}};
        if (view.status == WatchStatus::codes) {
            title.push_back({" · " + std::to_string(rows.size()) +
                                 (rows.size() == 1 ? " account" : " accounts"),
                             TerminalStyle::dim});
        }
        lines.push_back(std::move(title));
        lines.emplace_back();
    }
    // Codes with an empty list fall through to appendStatus, which says the list holds no
    // accounts.
    if (view.status == WatchStatus::codes && !rows.empty()) {
        appendRows(lines, view, rows, now);
    } else {
        appendStatus(lines, view);
    }
    if (view.live) {
        lines.emplace_back();
        if (view.enteringPasscode) {
            lines.push_back(
                {{"Passcode: ", TerminalStyle::bold},
                 {"(not shown as you type; Enter uses it, Esc cancels)", TerminalStyle::dim}});
        } else {
            // The p hint appears only when the view offers the passcode key.
            lines.push_back({{std::string("q quit   r reload") +
                                  (view.offersPasscodeKey ? "   p passcode" : ""),
                              TerminalStyle::dim}});
        }
    }
    return lines;
}

} // namespace kesh::keshctl
