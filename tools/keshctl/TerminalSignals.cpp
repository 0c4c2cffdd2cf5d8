/*
 * Hands signals to the Qt loop through a pipe. The signal handler writes each signal's number as
 * one byte to the non-blocking pipe. A QSocketNotifier on the read end wakes the loop, and drain
 * passes each byte to the handler on the main thread. The write end sits in a global because the
 * handler cannot reach the instance, and a set global turns a second instance away.
 */
#include "TerminalSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kesh::keshctl {
namespace {

volatile sig_atomic_t g_writeEnd = -1;

extern "C" void writeSignalNumber(int signal) {
    // Saved and put back because write may change errno under the code the signal interrupted.
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe already holds enough to wake the loop; the byte may be dropped.
    [[maybe_unused]] const ssize_t ignored = ::write(g_writeEnd, &number, 1);
    errno = savedErrno;
}

} // namespace

TerminalSignals::TerminalSignals(std::initializer_list<int> signalNumbers, Handler handler)
    : m_handler(std::move(handler)) {
    int ends[2];
    // A second instance, or a failed pipe, returns before any handler is installed, leaving
    // isValid false.
    if (g_writeEnd >= 0 || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_readEnd = ends[0];
    g_writeEnd = ends[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });

    struct sigaction action {};
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : signalNumbers) {
        struct sigaction previous {};
        if (sigaction(signal, &action, &previous) == 0) {
            m_previous.emplace_back(signal, previous);
        }
    }
}

TerminalSignals::~TerminalSignals() {
    // Old handlers come back before the write end is closed, so no handler of this class writes to
    // a closed descriptor.
    for (const auto& [signal, previous] : m_previous) {
        sigaction(signal, &previous, nullptr);
    }
    if (m_readEnd >= 0) {
        m_notifier.reset();
        ::close(g_writeEnd);
        g_writeEnd = -1;
        ::close(m_readEnd);
    }
}

void TerminalSignals::drain() {
    unsigned char numbers[64];
    // Reads until the pipe is empty, so signals raised before the loop woke all reach the handler,
    // in order.
    for (;;) {
        const ssize_t n = ::read(m_readEnd, numbers, sizeof numbers);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            m_handler(numbers[i]);
        }
    }
}

} // namespace kesh::keshctl
