#pragma once

#include <csignal>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace kesh::keshctl {

// Brings signals to the Qt main loop: the handler itself only writes the signal's number to a
// pipe, and handler runs later on the main thread. The previous handlers come back on
// destruction. One instance at a time.
class TerminalSignals {
public:
    using Handler = std::function<void(int signal)>;

    TerminalSignals(std::initializer_list<int> signalNumbers, Handler handler);
    ~TerminalSignals();
    TerminalSignals(const TerminalSignals&) = delete;
    TerminalSignals& operator=(const TerminalSignals&) = delete;

    // False when the pipe could not be made; the signals keep their previous handlers then.
    bool isValid() const { return m_readEnd >= 0; }

private:
    void drain();

    Handler m_handler;
    int m_readEnd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<std::pair<int, struct sigaction>> m_previous;
};

} // namespace kesh::keshctl
