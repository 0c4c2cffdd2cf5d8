#include "Passcode.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace kesh::keshctl {

std::optional<Bytes> readPasscodeLine(std::FILE* stream) {
    Bytes line;
    bool sawAnything = false;
    for (int c = std::getc(stream); c != EOF; c = std::getc(stream)) {
        sawAnything = true;
        if (c == '\n') {
            break;
        }
        line.push_back(static_cast<std::uint8_t>(c));
    }
    if (!sawAnything) {
        return std::nullopt;
    }
    return line;
}

namespace {

// The terminal as it was before echo went off, for a signal that ends the prompt.
int g_echoFd = -1;
termios g_echoSaved{};

constexpr std::array<int, 4> kEndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Only async-signal-safe calls: put echo back, then die of the signal as the user asked.
extern "C" void restoreEchoAndReraise(int signal) {
    if (g_echoFd >= 0) {
        tcsetattr(g_echoFd, TCSANOW, &g_echoSaved);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Restores the terminal however the prompt ends, Ctrl-C included.
class EchoOff {
public:
    explicit EchoOff(int fd)
        : m_fd(fd) {
        if (tcgetattr(fd, &m_saved) != 0) {
            return;
        }
        g_echoSaved = m_saved;
        g_echoFd = fd;
        struct sigaction action {};
        action.sa_handler = restoreEchoAndReraise;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
            sigaction(kEndingSignals[i], &action, &m_previous[i]);
        }
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        m_active = tcsetattr(fd, TCSANOW, &quiet) == 0;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff() {
        if (g_echoFd < 0) {
            return;
        }
        tcsetattr(m_fd, TCSANOW, &m_saved);
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
            sigaction(kEndingSignals[i], &m_previous[i], nullptr);
        }
        g_echoFd = -1;
    }
    bool active() const { return m_active; }

private:
    int m_fd;
    termios m_saved{};
    std::array<struct sigaction, kEndingSignals.size()> m_previous{};
    bool m_active = false;
};

// Echo goes off before the prompt appears and nothing typed is discarded, so an answer typed or
// pasted as soon as the prompt shows is neither echoed nor lost.
std::optional<Bytes> askOnce(int fd, const char* prompt) {
    EchoOff echoOff(fd);
    if (!echoOff.active()) {
        return std::nullopt;
    }
    if (write(fd, prompt, std::strlen(prompt)) < 0) {
        return std::nullopt;
    }
    Bytes line;
    for (;;) {
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;
        }
        if (c == '\n') {
            return line;
        }
        line.push_back(static_cast<std::uint8_t>(c));
    }
}

} // namespace

std::optional<Bytes> promptForPasscode(const char* prompt, bool confirm, std::string& whyNot) {
    const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        whyNot = "no terminal to ask for the passcode on; use --passcode-stdin";
        return std::nullopt;
    }
    auto passcode = askOnce(fd, prompt);
    if (passcode && confirm) {
        const auto again = askOnce(fd, "Passcode again: ");
        if (!again || *again != *passcode) {
            whyNot = again ? "the two passcodes differ" : "could not read the passcode";
            passcode.reset();
        }
    } else if (!passcode) {
        whyNot = "could not read the passcode";
    }
    close(fd);
    return passcode;
}

} // namespace kesh::keshctl
