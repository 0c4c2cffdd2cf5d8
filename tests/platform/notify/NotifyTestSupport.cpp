/*
 * Support for the notification tests: a check for the session bus, a bus flush, run-unique names,
 * and Child, which starts a process and collects its output. Child::helper starts this same binary
 * with the helper flag, and helperMain picks the observe, post or local mode, each of which prints
 * lines the parent test waits for. Every Child accessor first drains whatever output is waiting
 * and appends it to m_out and m_err, so waitForLine, countLines and standardOutput all see the
 * whole output so far.
 */
#include "tests/platform/notify/NotifyTestSupport.h"

#include "platform/notify/ZNVDarwinNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace kesh::test {

bool hasSessionBus() {
    return QDBusConnection::sessionBus().isConnected();
}

void flushBus() {
    // A blocking call to the bus daemon; the bus handles one connection's messages in order, so
    // the reply means every earlier message, AddMatch included, has been handled.
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
}

std::string uniqueName(const std::string& base) {
    static std::atomic<int> counter{0};
    // The pid keeps concurrent runs apart and the atomic counter keeps calls within one process
    // apart: uniqueName("Shared") in process 4242 first gives "Shared.4242.1".
    return base + "." + std::to_string(::getpid()) + "." + std::to_string(++counter);
}

std::unique_ptr<Child> Child::helper(const QStringList& arguments,
                                     const QProcessEnvironment& environment) {
    auto child = std::unique_ptr<Child>(new Child);
    child->m_process.setProcessEnvironment(environment);
    // Starts this executable again, with the helper flag as the first argument, which is where
    // main looks for it.
    child->m_process.start(QCoreApplication::applicationFilePath(),
                           QStringList{QString::fromLatin1(kHelperFlag)} + arguments);
    return child;
}

std::unique_ptr<Child> Child::program(const QString& program, const QStringList& arguments) {
    auto child = std::unique_ptr<Child>(new Child);
    child->m_process.start(program, arguments);
    return child;
}

Child::~Child() {
    // Kills a child that is still running and waits up to 5 seconds, so no process outlives its
    // Child.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void Child::read() {
    // The readAll calls take what is in the pipes, so the text is appended to what earlier reads
    // collected.
    m_out += QString::fromUtf8(m_process.readAllStandardOutput());
    m_err += QString::fromUtf8(m_process.readAllStandardError());
}

bool Child::waitForLine(const QString& text, int timeoutMs) {
    // runUntil evaluates this check repeatedly; each check drains new output and succeeds as soon
    // as `text` appears anywhere in stdout, even in the middle of a line.
    return runUntil(
        [&] {
            read();
            return m_out.contains(text);
        },
        timeoutMs);
}

int Child::countLines(const QString& text) {
    read();
    int count = 0;
    // Counts lines, so a line that holds `text` twice counts once.
    for (const auto& line : m_out.split(QLatin1Char('\n'))) {
        count += line.contains(text) ? 1 : 0;
    }
    return count;
}

bool Child::waitForExit(int timeoutMs) {
    const bool exited =
        runUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    // Drains the output after the wait, so a process that has just ended still has its final
    // output collected.
    read();
    // Success needs all three: the process ended within the timeout, did not crash, and returned
    // 0.
    return exited && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QString Child::standardOutput() {
    read();
    return m_out;
}

QString Child::standardError() {
    read();
    return m_err;
}

namespace {

void say(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    // Flushed right away, so the parent sees each line even though stdout is a pipe.
    std::fflush(stdout);
}

// observe SECONDS PREFIX NAME: reports every delivery of NAME until SECONDS pass.
int observe(const QStringList& arguments) {
    // Arguments are SECONDS, PREFIX, NAME in that order, so index 1 is the prefix.
    auto center = ZNVDarwinNotificationCenter::centerWithPrefix(arguments.at(1).toStdString());
    const auto token = center.addObserverForName(
        arguments.at(2).toStdString(), {}, [](const Notification& notification) {
            say(QStringLiteral("got %1").arg(QString::fromStdString(notification.name)));
        });
    // The match rule is in place before "ready" is printed, so a post the parent sends after that
    // line reaches this observer.
    flushBus();
    say(QStringLiteral("ready"));
    // SECONDS is turned into milliseconds, the unit runFor takes.
    runFor(arguments.at(0).toInt() * 1000);
    center.removeObserver(token);
    return 0;
}

// post PREFIX NAME
int post(const QStringList& arguments) {
    ZNVDarwinNotificationCenter::centerWithPrefix(arguments.at(0).toStdString())
        .postNotificationName(arguments.at(1).toStdString());
    flushBus();
    return 0;
}

// local NAME: two posts without a bus; reports the deliveries of each kind of observer.
int local(const QStringList& arguments) {
    const auto name = arguments.at(0).toStdString();
    auto center = ZNVDarwinNotificationCenter::otpDarwinNotificationCenter();
    int blocks = 0;
    int selectors = 0;
    QObject target;
    const auto token = center.addObserverForName(name, {}, [&](const Notification&) { ++blocks; });
    center.addObserver(
        &target, [&](const Notification&) { ++selectors; }, name);
    center.postNotificationName(name);
    center.postNotificationName(name);
    // Waits up to 10 seconds for both kinds of observer to get both posts, then 300 ms more so
    // that any extra delivery shows in the printed counts.
    runUntil([&] { return blocks >= 2 && selectors >= 2; }, 10000);
    runFor(300);
    say(QStringLiteral("block=%1 selector=%2").arg(blocks).arg(selectors));
    center.removeObserver(token);
    center.removeObserver(&target);
    return 0;
}

} // namespace

int helperMain(const QStringList& arguments) {
    const QString mode = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    // Each mode needs an exact argument count; anything else prints a message and exits with 2.
    if (mode == QLatin1String("observe") && rest.size() == 3) {
        return observe(rest);
    }
    if (mode == QLatin1String("post") && rest.size() == 2) {
        return post(rest);
    }
    if (mode == QLatin1String("local") && rest.size() == 1) {
        return local(rest);
    }
    std::fprintf(stderr, "unknown helper arguments\n");
    return 2;
}

} // namespace kesh::test
