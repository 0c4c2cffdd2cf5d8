#include "Passcode.h"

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

// Restores the terminal however the prompt ends.
class EchoOff {
public:
    explicit EchoOff(int fd)
        : m_fd(fd) {
        if (tcgetattr(fd, &m_saved) == 0) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            quiet.c_lflag |= ECHONL;
            m_active = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff() {
        if (m_active) {
            tcsetattr(m_fd, TCSAFLUSH, &m_saved);
        }
    }
    bool active() const { return m_active; }

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

std::optional<Bytes> askOnce(int fd, const char* prompt) {
    if (write(fd, prompt, std::strlen(prompt)) < 0) {
        return std::nullopt;
    }
    EchoOff echoOff(fd);
    if (!echoOff.active()) {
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
