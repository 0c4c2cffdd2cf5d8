#pragma once

#include "TerminalScreen.h"
#include "TerminalSignals.h"
#include "WatchFrame.h"
#include "common/Token.h"
#include "common/TokenRecord.h"
#include "davezeziv-common/presentation/Clock.h"
#include "platform/memory/Bytes.h"
#include "platform/notify/ZNVNotificationCenterPrefixWrapper.h"
#include "platform/runloop/ObserverToken.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kesh {
class iCloudManager;
}

namespace kesh::keshctl {

// The running `keshctl watch`: follows the manager and the display preferences and shows the
// codes, either as a full-screen view on a terminal or as plain snapshots, each time a code
// changes, for files and pipes. Main thread.
class WatchSession {
public:
    struct Options {
        // Print one plain frame and leave.
        bool once = false;
        // From --passcode-stdin: given to the manager whenever sync asks for the passcode each
        // time and none is known, also after another program made the manager forget it.
        std::optional<Bytes> passcode;
    };

    WatchSession(iCloudManager& manager, Options options);
    ~WatchSession();
    WatchSession(const WatchSession&) = delete;
    WatchSession& operator=(const WatchSession&) = delete;

    // Runs until q, Ctrl-C or a termination signal (or after one frame with once); returns the
    // exit status.
    int run();

private:
    struct LiveRow {
        Token token;
        WatchRow row;
        // The time step (or the counter) whose code row.code is; none before the first.
        std::optional<std::int64_t> step;
    };

    void observe();
    void readPreferences();
    void askPasscode();
    void supplyGivenPasscode();
    void setPasscode(std::string_view passcode);
    void stateChanged();
    void refreshState();
    bool updateCodes(double now);
    std::vector<WatchRow> rows() const;
    WatchView view() const;
    void show(double now);
    void showNow();
    void quit(int status);

    void onSignal(int signal);
    void onKeys();
    bool skipEscapeSequence(unsigned char key);
    void handleKey(unsigned char key);
    void handlePasscodeKey(unsigned char key, bool lastOfChunk);
    void endPasscodeEntry(bool submit);
    template <typename Action>
    void guarded(Action&& action);

    iCloudManager& m_manager;
    Options m_options;
    bool m_live = false;
    bool m_unicode = false;

    bool m_enabled = false;
    bool m_saved = true;
    WatchStatus m_status = WatchStatus::waiting;
    std::optional<iCloudManagerError> m_failure;
    std::string m_failureDetail;
    std::optional<std::vector<TokenRecord>> m_records;
    std::vector<LiveRow> m_rows;
    std::string m_separator;
    bool m_changeColor = false;
    // Frames go out once the view runs; announcements before that only change the state.
    bool m_showing = false;
    std::string m_lastSnapshot;
    bool m_printedSnapshot = false;

    bool m_enteringPasscode = false;
    Bytes m_typed;
    enum class Escape { none, started, csi, ss3 } m_escape = Escape::none;

    int m_exitStatus = 0;
    std::vector<ObserverToken> m_observers;
    ZNVNotificationCenterPrefixWrapper m_darwinCenter;
    std::vector<ZNVObserverToken> m_darwinObservers;
    std::unique_ptr<TerminalScreen> m_screen;
    std::unique_ptr<TerminalSignals> m_signals;
    std::unique_ptr<QSocketNotifier> m_keyNotifier;
    std::unique_ptr<Clock> m_clock;
};

} // namespace kesh::keshctl
