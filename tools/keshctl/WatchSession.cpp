#include "WatchSession.h"

#include "FailureReport.h"
#include "Passcode.h"
#include "TerminalText.h"
#include "common/Date.h"
#include "davezeziv-common/presentation/ViewPreferencesManager.h"
#include "davezeziv-common/sync/iCloudManager.h"
#include "platform/memory/WipeString.h"
#include "platform/notify/ZNVDarwinNotificationCenter.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/ubiquitous-store/StoreChangeAnnouncer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cmath>
#include <csignal>
#include <iostream>
#include <langinfo.h>
#include <string.h>
#include <unistd.h>

namespace kesh::keshctl {
namespace {

// Longer is no passcode anyone types; the bound keeps a stuck key from growing it forever.
constexpr std::size_t kMaxTypedPasscode = 4096;

void wipe(Bytes& bytes) {
    if (!bytes.empty()) {
        explicit_bzero(bytes.data(), bytes.size());
        bytes.clear();
    }
}

} // namespace

// What the manager throws while the view runs is shown, never let out of the main loop.
template <typename Action>
void WatchSession::guarded(Action&& action) {
    try {
        action();
    } catch (const iCloudManagerException& exception) {
        m_failure = exception.error();
        m_failureDetail.clear();
    } catch (const DomainErrorException& exception) {
        m_failure.reset();
        m_failureDetail = terminalSafeText(describe(exception.error()));
    } catch (const std::exception& exception) {
        m_failure.reset();
        m_failureDetail = terminalSafeText(exception.what());
    }
}

WatchSession::WatchSession(iCloudManager& manager, Options options)
    : m_manager(manager)
    , m_options(std::move(options))
    , m_darwinCenter(ZNVDarwinNotificationCenter::otpDarwinNotificationCenter()) {}

WatchSession::~WatchSession() {
    m_clock.reset();
    m_keyNotifier.reset();
    m_screen.reset();
    m_signals.reset();
    for (const ZNVObserverToken& token : m_darwinObservers) {
        m_darwinCenter.removeObserver(token);
    }
    wipe(m_typed);
}

int WatchSession::run() {
    m_unicode = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
    m_live = !m_options.once && isatty(STDOUT_FILENO) == 1;
    observe();
    readPreferences();
    // Without a passcode in ask-each-time mode, the first read waits for one quietly.
    m_manager.start();
    askPasscode();
    // The first reads' announcements wait on the main queue.
    QCoreApplication::processEvents();
    refreshState();

    if (m_options.once) {
        const double now = Date::timeIntervalSince1970();
        updateCodes(now);
        for (const TerminalLine& line : watchFrame(view(), rows(), now)) {
            std::cout << plainText(line) << '\n';
        }
        std::cout.flush();
        return m_status == WatchStatus::codes ? 0 : 1;
    }

    m_signals = std::make_unique<TerminalSignals>(
        std::initializer_list<int>{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH},
        [this](int signal) { onSignal(signal); });
    if (m_live) {
        m_screen = std::make_unique<TerminalScreen>();
        if (m_screen->keyDescriptor() >= 0) {
            m_keyNotifier =
                std::make_unique<QSocketNotifier>(m_screen->keyDescriptor(), QSocketNotifier::Read);
            QObject::connect(m_keyNotifier.get(), &QSocketNotifier::activated,
                             [this] { onKeys(); });
        }
    }
    // Ticks every second: the bars move, and a code changes exactly when its own period ends,
    // whatever that period is.
    m_clock = std::make_unique<Clock>(1.0, [this](double now) { show(now); });
    m_clock->start();
    m_showing = true;
    showNow();
    QCoreApplication::exec();

    m_clock->stop();
    m_keyNotifier.reset();
    m_screen.reset();
    return m_exitStatus;
}

void WatchSession::observe() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const void* manager = &m_manager;
    const auto on = [&](std::string_view name, NotificationCenter::Handler handler) {
        m_observers.push_back(center.addObserver(std::string(name), manager, ObserverQueue::Main,
                                                 std::move(handler)));
    };
    on(iCloudManager::tokenRecordsDidChangeExternallyNotification, [this](const Notification&) {
        m_failure.reset();
        m_failureDetail.clear();
        stateChanged();
    });
    on(iCloudManager::couldNotRetrieveTokenRecordsNotification,
       [this](const Notification& notification) {
           std::optional<iCloudManagerError> reason;
           const auto found =
               notification.userInfo.find(std::string(iCloudManager::errorReasonKey));
           if (found != notification.userInfo.end()) {
               if (const auto* raw = std::any_cast<std::string>(&found->second)) {
                   reason = iCloudManagerErrorFromRawValue(*raw);
               }
           }
           m_failure = reason.value_or(iCloudManagerError::tokenDataInvalid);
           m_failureDetail.clear();
           stateChanged();
       });
    // Another program changed the settings or the payload: the manager has forgotten the
    // passcode (or, in ask-each-time mode, cannot read the new payload without one).
    const auto changedElsewhere = [this](const Notification&) {
        m_failure.reset();
        m_failureDetail.clear();
        supplyGivenPasscode();
        stateChanged();
    };
    on(iCloudManager::didChangeSettingsExternallyNotification, changedElsewhere);
    on(iCloudManager::didChangeAskEachTimeExternallyNotification, changedElsewhere);
    m_observers.push_back(center.addObserver(ubiquitousStoreDidChangeExternallyNotification,
                                             &m_manager.ubiquitousStore(), ObserverQueue::Main,
                                             [this](const Notification&) {
                                                 supplyGivenPasscode();
                                                 stateChanged();
                                             }));

    for (const std::string_view name :
         {ViewPreferencesManager::separatorStringDidChangeDarwinNotification,
          ViewPreferencesManager::changeColorWhenCodeWillChangeDidChangeDarwinNotification}) {
        m_darwinObservers.push_back(
            m_darwinCenter.addObserverForName(name, {}, [this](const Notification&) {
                readPreferences();
                showNow();
            }));
    }
}

// Kept here rather than formatting through formatCodeWithSeparator, which reads the settings
// file on every call: the watch formats every code every second.
void WatchSession::readPreferences() {
    const ViewPreferencesManager& preferences = ViewPreferencesManager::sharedManager();
    m_separator = terminalSafeText(preferences.getSeparatorString());
    m_changeColor = preferences.getChangeColorWhenCodeWillChange();
}

void WatchSession::askPasscode() {
    if (!m_manager.iCloudEnabled() || m_manager.passcodeIsSaved()) {
        return;
    }
    if (m_options.passcode) {
        setPasscode(stringView(*m_options.passcode));
    } else if (!m_manager.iCloudDataPresent()) {
        // Nothing to open yet; 'p' is there once something arrives.
        return;
    } else if (m_live) {
        m_enteringPasscode = true;
    } else {
        std::string whyNot;
        if (auto typed = promptForPasscode("Passcode: ", false, whyNot)) {
            setPasscode(stringView(*typed));
        }
    }
}

// Only at launch, after a change made elsewhere and on r: the manager forgets a passcode that
// fails, so giving it again on its failure would go round for ever.
void WatchSession::supplyGivenPasscode() {
    if (m_options.passcode && !m_manager.passcode() && m_manager.iCloudEnabled() &&
        !m_manager.passcodeIsSaved()) {
        guarded([&] { setPasscode(stringView(*m_options.passcode)); });
    }
}

void WatchSession::setPasscode(std::string_view passcode) {
    std::optional<std::string> text(std::in_place, passcode);
    m_manager.setPasscode(std::move(text));
    // A short string moves by copy: the moved-from one still holds the passcode.
    wipeString(text);
}

void WatchSession::stateChanged() {
    refreshState();
    showNow();
}

void WatchSession::refreshState() {
    m_enabled = m_manager.iCloudEnabled();
    m_saved = m_manager.passcodeIsSaved();
    const auto& records = m_manager.tokenRecords();
    if (m_enabled && records) {
        m_failure.reset();
        m_failureDetail.clear();
        m_status = WatchStatus::codes;
        if (!m_records || *m_records != *records) {
            m_records = *records;
            m_rows.clear();
            for (const TokenRecord& record : *m_records) {
                const Token& token = record.token();
                m_rows.push_back({token,
                                  {terminalSafeText(token.standardizedIssuer()),
                                   terminalSafeText(token.accountName().value_or("")),
                                   {},
                                   token.period()},
                                  std::nullopt});
            }
        }
        return;
    }
    m_records.reset();
    m_rows.clear();
    if (!m_enabled) {
        m_status = WatchStatus::syncOff;
    } else if (!m_saved && !m_manager.passcode() && m_manager.iCloudDataPresent() &&
               m_failure != iCloudManagerError::incorrectPassword) {
        // The manager forgets a passcode that failed; "wrong passcode" stays the news then.
        m_status = WatchStatus::passcodeNeeded;
    } else if (m_failure || !m_failureDetail.empty()) {
        m_status = WatchStatus::readFailed;
    } else if (const auto last = m_manager.lastError()) {
        // Reads before this process observed anything leave only the recorded error.
        m_failure = last;
        m_status = WatchStatus::readFailed;
    } else {
        m_status = WatchStatus::waiting;
    }
}

bool WatchSession::updateCodes(double now) {
    const std::int64_t second =
        now >= 0 && now < 9.2e18 ? static_cast<std::int64_t>(std::floor(now)) : -1;
    bool changed = false;
    for (LiveRow& live : m_rows) {
        std::int64_t step = 0;
        std::optional<double> at;
        if (const auto period = live.token.period()) {
            step = *period > 0 && second >= 0 ? second / *period : -1;
            // The code of the step's start: the same one the step is named by, also where
            // the division in floating point would round the other way.
            at = step >= 0 ? static_cast<double>(step) * static_cast<double>(*period) : now;
        }
        if (live.step != step) {
            live.row.code = live.token.getCode(at);
            live.step = step;
            changed = true;
        }
    }
    return changed;
}

std::vector<WatchRow> WatchSession::rows() const {
    std::vector<WatchRow> out;
    out.reserve(m_rows.size());
    for (const LiveRow& live : m_rows) {
        out.push_back(live.row);
    }
    return out;
}

WatchView WatchSession::view() const {
    WatchView view;
    view.status = m_status;
    view.failure = m_failure;
    view.failureDetail = m_failureDetail;
    view.separator = m_separator;
    view.changeColorWhenCodeWillChange = m_changeColor;
    view.live = m_live;
    view.unicode = m_unicode;
    view.offersPasscodeKey = m_live && m_enabled && !m_saved;
    view.enteringPasscode = m_enteringPasscode;
    return view;
}

void WatchSession::show(double now) {
    if (!m_showing) {
        return;
    }
    updateCodes(now);
    const std::vector<TerminalLine> frame = watchFrame(view(), rows(), now);
    if (m_screen) {
        m_screen->draw(frame);
        return;
    }
    // A file or a pipe gets a new snapshot only when something in it other than the countdown
    // changed.
    std::string key = std::to_string(static_cast<int>(m_status)) + '\n' + m_failureDetail + '\n' +
                      m_separator + '\n';
    if (m_failure) {
        key += rawValue(*m_failure);
    }
    for (const LiveRow& live : m_rows) {
        key += '\n' + live.row.issuer + '\t' + live.row.account + '\t' + live.row.code;
    }
    if (m_printedSnapshot && key == m_lastSnapshot) {
        return;
    }
    if (m_printedSnapshot) {
        std::cout << '\n';
    }
    for (const TerminalLine& line : frame) {
        std::cout << plainText(line) << '\n';
    }
    std::cout.flush();
    m_lastSnapshot = std::move(key);
    m_printedSnapshot = true;
}

void WatchSession::showNow() {
    show(Date::timeIntervalSince1970());
}

void WatchSession::quit(int status) {
    m_exitStatus = status;
    QCoreApplication::quit();
}

void WatchSession::onSignal(int signal) {
    if (signal == SIGWINCH) {
        if (m_screen) {
            m_screen->sizeChanged();
            showNow();
        }
        return;
    }
    // Ctrl-C is the way out the view offers besides q; the others end it from outside.
    quit(signal == SIGINT ? 0 : 128 + signal);
}

void WatchSession::onKeys() {
    bool closed = false;
    const Bytes keys = m_screen->readKeys(closed);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (m_enteringPasscode) {
            handlePasscodeKey(keys[i], i + 1 == keys.size());
        } else {
            handleKey(keys[i]);
        }
    }
    if (closed) {
        m_keyNotifier->setEnabled(false);
        quit(128 + SIGHUP);
        return;
    }
    showNow();
}

// Arrow and function keys arrive as escape sequences, whose letters are no commands.
bool WatchSession::skipEscapeSequence(unsigned char key) {
    switch (m_escape) {
    case Escape::none:
        return false;
    case Escape::started:
        m_escape = key == '[' ? Escape::csi : key == 'O' ? Escape::ss3 : Escape::none;
        return true;
    case Escape::csi:
        if (key >= 0x40 && key <= 0x7E) {
            m_escape = Escape::none;
        }
        return true;
    case Escape::ss3:
        m_escape = Escape::none;
        return true;
    }
    return false;
}

void WatchSession::handleKey(unsigned char key) {
    if (skipEscapeSequence(key)) {
        return;
    }
    switch (key) {
    case 0x1B:
        m_escape = Escape::started;
        break;
    case 'q':
    case 'Q':
        quit(0);
        break;
    case 'r':
    case 'R':
        guarded([&] {
            m_manager.synchronize();
            m_manager.refreshTokenRecords();
        });
        supplyGivenPasscode();
        refreshState();
        break;
    case 'p':
    case 'P':
        if (view().offersPasscodeKey) {
            wipe(m_typed);
            m_enteringPasscode = true;
        }
        break;
    default:
        break;
    }
}

void WatchSession::handlePasscodeKey(unsigned char key, bool lastOfChunk) {
    if (skipEscapeSequence(key)) {
        return;
    }
    switch (key) {
    case 0x1B:
        // Esc alone cancels; followed at once by more, it starts a key's sequence.
        if (lastOfChunk) {
            endPasscodeEntry(false);
        } else {
            m_escape = Escape::started;
        }
        return;
    case '\r':
    case '\n':
        endPasscodeEntry(true);
        return;
    case 0x04: // Ctrl-D
        endPasscodeEntry(false);
        return;
    case 0x15: // Ctrl-U
        wipe(m_typed);
        return;
    case 0x7F:
    case 0x08:
        // One character, however many bytes it took.
        while (!m_typed.empty() && (m_typed.back() & 0xC0) == 0x80) {
            m_typed.back() = 0;
            m_typed.pop_back();
        }
        if (!m_typed.empty()) {
            m_typed.back() = 0;
            m_typed.pop_back();
        }
        return;
    default:
        if (key >= 0x20 && m_typed.size() < kMaxTypedPasscode) {
            m_typed.push_back(key);
        }
        return;
    }
}

void WatchSession::endPasscodeEntry(bool submit) {
    m_enteringPasscode = false;
    m_escape = Escape::none;
    if (submit && !m_typed.empty()) {
        guarded([&] { setPasscode(stringView(m_typed)); });
    }
    wipe(m_typed);
    stateChanged();
}

} // namespace kesh::keshctl
