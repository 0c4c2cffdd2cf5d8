/*
 * Runs a second manager in a child process and talks to it over pipes. The parent side starts this
 * same binary with the peer flag, writes one command per line, and collects the child's standard
 * output. managerPeerMain, in the child, runs each line against its manager and prints a numbered
 * "answer" line, plus a "note" line for every notification the manager posts. Both sides number
 * answers in the order commands are sent, which is how command() finds its reply. The parent waits
 * through runUntil, and each predicate call re-reads the pipes.
 */
#include "tests/davezeziv-common/sync/ManagerPeer.h"

#include "davezeziv-common/sync/iCloudManager.h"
#include "platform/runloop/NotificationCenter.h"
#include "tests/davezeziv-common/sync/iCloudManagerTestSupport.h"
#include "tests/platform/notify/NotifyTestSupport.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace kesh::test {

ManagerPeer::ManagerPeer(const QString& storeFolder, const QString& configFolder) {
    // Keeps the child's standard error out of m_output, so parsed lines contain only what say()
    // prints; read() forwards the errors to this process's stderr with a prefix.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kManagerPeerFlag), storeFolder, configFolder});
}

// "quit" lets the child's event loop end normally. The process is killed only if it has not exited
// within 5 seconds.
ManagerPeer::~ManagerPeer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

void ManagerPeer::read() {
    // m_output keeps all output seen so far, and lines() rescans it on every call, so a count for
    // a prefix never goes down.
    m_output += QString::fromUtf8(m_process.readAllStandardOutput());
    const QByteArray errors = m_process.readAllStandardError();
    if (!errors.isEmpty()) {
        std::fprintf(stderr, "[peer] %s", errors.constData());
    }
}

// Reads any pending output first, so each call sees the latest lines.
QStringList ManagerPeer::lines(const QString& prefix) {
    read();
    QStringList found;
    for (const QString& line : m_output.split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix)) {
            found.append(line);
        }
    }
    return found;
}

bool ManagerPeer::waitForCount(const QString& prefix, int n, int timeoutMs) {
    return runUntil([&] { return count(prefix) >= n; }, timeoutMs);
}

bool ManagerPeer::waitUntilStarted() {
    return waitForCount(QStringLiteral("started"), 1);
}

// m_sent mirrors the child's answers counter, so the third command sent waits for "answer 3 ". Any
// command written another way would put the two counts out of step.
QString ManagerPeer::command(const QString& line) {
    const int answer = ++m_sent;
    m_process.write((line + QLatin1Char('\n')).toUtf8());
    const QString prefix = QStringLiteral("answer %1 ").arg(answer);
    if (!waitForCount(prefix, 1)) {
        return QStringLiteral("timeout");
    }
    // Removes the "answer n " prefix, leaving either the state description or the error text.
    return lines(prefix).constFirst().mid(prefix.size());
}

QString ManagerPeer::state() {
    return command(QStringLiteral("state"));
}

namespace {

// Flushes after each line because stdout is a pipe here, and the parent waits for whole lines.
void say(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// One line of state in a fixed field order, using "none" where a value is absent, so the parent
// can compare replies as strings.
std::string describe(iCloudManager& manager) {
    const auto& records = manager.tokenRecords();
    const auto lastError = manager.lastError();
    return "records=" + (records ? std::to_string(records->size()) : std::string("none")) +
           " passcode=" + (manager.passcode() ? *manager.passcode() : std::string("none")) +
           " enabled=" + (manager.iCloudEnabled() ? "1" : "0") +
           " saved=" + (manager.passcodeIsSaved() ? "1" : "0") +
           " lastError=" + (lastError ? std::string(rawValue(*lastError)) : std::string("none")) +
           " settingsCount=" + std::to_string(manager.iCloudSettingsIgnoreCount()) +
           " askCount=" + std::to_string(manager.iCloudAskEachTimeIgnoreCount());
}

// A missing word or "-" yields nullopt, so "saved -" passes nullopt to setSavedPasscode.
std::optional<std::string> argument(const QStringList& words, int index) {
    const QString word = words.value(index);
    if (word.isEmpty() || word == QLatin1String("-")) {
        return std::nullopt;
    }
    return word.toStdString();
}

// Every known verb, including "state", replies with the state after its action. An unknown verb
// replies with an error and calls nothing on the manager.
std::string run(iCloudManager& manager, const QStringList& words) {
    const QString verb = words.value(0);
    if (verb == QLatin1String("enable")) {
        // The password is saved only when the third word is exactly "save".
        manager.enableiCloudWithPassword(words.value(1).toStdString(),
                                         words.value(2) == QLatin1String("save"));
    } else if (verb == QLatin1String("disable")) {
        manager.disableiCloud();
    } else if (verb == QLatin1String("reset")) {
        manager.resetiCloudData();
    } else if (verb == QLatin1String("saved")) {
        manager.setSavedPasscode(argument(words, 1));
    } else if (verb == QLatin1String("passcode")) {
        manager.setPasscode(argument(words, 1));
    } else if (verb == QLatin1String("refresh")) {
        manager.refreshTokenRecords();
    } else if (verb == QLatin1String("rewrite")) {
        // Writes back the current records, or an empty list when there are none.
        manager.setTokenRecords(manager.tokenRecords().value_or(std::vector<TokenRecord>{}));
    } else if (verb != QLatin1String("state")) {
        return "error unknown command";
    }
    return describe(manager);
}

} // namespace

int managerPeerMain(const QStringList& arguments) {
    // The flag itself is not among arguments; only the two folders are expected.
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: %s STORE CONFIG\n", kManagerPeerFlag);
        return 2;
    }
    iCloudManager::Configuration configuration;
    configuration.storeFolder = arguments.at(0);
    configuration.configFolder = arguments.at(1);
    iCloudManager manager(configuration);

    std::vector<ObserverToken> observers;
    // Observers are added before start(), so notifications posted while starting are reported too.
    // Their tokens stay in observers until managerPeerMain returns.
    for (const std::string_view name : managerNotificationNames) {
        observers.push_back(NotificationCenter::defaultCenter().addObserver(
            std::string(name), &manager, ObserverQueue::Posting,
            [&manager](const Notification& notification) {
                std::string reason;
                const auto found =
                    notification.userInfo.find(std::string(iCloudManager::errorReasonKey));
                if (found != notification.userInfo.end()) {
                    // std::any_cast throws if the stored reason is not a std::string.
                    reason = " reason=" + std::any_cast<std::string>(found->second);
                }
                say("note " + notification.name + reason + " " + describe(manager));
            }));
    }
    // The "started" line is printed only after start() returns, and waitUntilStarted waits for
    // exactly that line.
    manager.start();
    say("started " + describe(manager));

    int answers = 0;
    QByteArray pending;
    // Standard input is read whenever the event loop reports it readable, so reads may end
    // mid-line, and pending carries the rest over.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &input, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input or a read error, for example when the parent's pipe closes, ends the event
        // loop.
        if (got <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            // Handles every complete line in the buffer, leaving a trailing partial line in
            // pending for the next read.
            pending.remove(0, end + 1);
            if (line == QLatin1String("quit")) {
                QCoreApplication::quit();
                return;
            }
            const QStringList words = line.split(QLatin1Char(' '));
            std::string answer;
            // An exception still produces a numbered answer, so the parent's count stays in step.
            try {
                answer = run(manager, words);
            } catch (const std::exception& error) {
                answer = std::string("error ") + error.what();
            }
            say("answer " + std::to_string(++answers) + " " + answer);
        }
    });
    return QCoreApplication::exec();
}

} // namespace kesh::test
