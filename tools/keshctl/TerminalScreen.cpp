/*
 * Implements TerminalScreen's full-screen view. The constructor puts the terminal into
 * key-at-a-time mode and the alternate screen, and restore() undoes each step it recorded.
 * readKeys drains the non-blocking terminal. draw builds one string of escape sequences and writes
 * it only when it differs from the previous frame. All output goes to standard output through
 * writeAll; keys come from the descriptor opened on /dev/tty.
 */
#include "TerminalScreen.h"

#include "TerminalText.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kesh::keshctl {
namespace {

constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
constexpr std::string_view kLeave = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr std::string_view kHome = "\x1b[H";
constexpr std::string_view kClearScreen = "\x1b[2J";
constexpr std::string_view kClearToEndOfLine = "\x1b[K";
constexpr std::string_view kClearBelow = "\x1b[J";
constexpr std::string_view kReset = "\x1b[0m";
constexpr TerminalScreen::Size kFallbackSize{80, 24};

// Writes every byte, retrying after partial writes and EINTR. When the descriptor would block it
// waits up to a second for room and tries again; on any other error it gives up silently.
void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            pollfd wait{fd, POLLOUT, 0};
            ::poll(&wait, 1, 1000);
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

// Normal gives an empty sequence, which tells draw to add no reset after the span.
std::string_view sgr(TerminalStyle style) {
    switch (style) {
    case TerminalStyle::normal:
        return {};
    case TerminalStyle::bold:
        return "\x1b[1m";
    case TerminalStyle::dim:
        return "\x1b[2m";
    case TerminalStyle::green:
        return "\x1b[32m";
    case TerminalStyle::red:
        return "\x1b[31m";
    case TerminalStyle::yellow:
        return "\x1b[33m";
    }
    return {};
}

} // namespace

TerminalScreen::TerminalScreen() {
    // Non-blocking so readKeys returns at once when nothing is typed; O_NOCTTY keeps the open from
    // making this the controlling terminal.
    m_tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_tty >= 0 && tcgetattr(m_tty, &m_savedTermios) == 0) {
        termios keys = m_savedTermios;
        // Without canonical mode and echo, each key arrives on its own and is never shown, which
        // matters because keys may be a passcode.
        keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        keys.c_cc[VSUSP] = _POSIX_VDISABLE;
        // Only a successful change is recorded, so restore puts back settings only when they were
        // really changed.
        m_termiosChanged = tcsetattr(m_tty, TCSANOW, &keys) == 0;
    }
    // Written even without a terminal to read keys from; m_active then makes restore leave the
    // alternate screen.
    writeAll(STDOUT_FILENO, kEnter);
    m_active = true;
}

TerminalScreen::~TerminalScreen() {
    restore();
}

// Each step runs at most once, guarded by its own flag or descriptor, so calling restore and then
// destroying the object undoes nothing twice; TCSADRAIN waits for queued output before the old
// settings return.
void TerminalScreen::restore() {
    if (m_active) {
        writeAll(STDOUT_FILENO, kLeave);
        m_active = false;
    }
    if (m_termiosChanged) {
        tcsetattr(m_tty, TCSADRAIN, &m_savedTermios);
        m_termiosChanged = false;
    }
    if (m_tty >= 0) {
        ::close(m_tty);
        m_tty = -1;
    }
}

Bytes TerminalScreen::readKeys(bool& closed) {
    closed = false;
    Bytes keys;
    if (m_tty < 0) {
        return keys;
    }
    Bytes chunk(256);
    // Reads in 256-byte chunks until the terminal has nothing more; with no descriptor it returns
    // nothing and closed stays false.
    for (;;) {
        const ssize_t n = ::read(m_tty, chunk.data(), chunk.size());
        if (n > 0) {
            keys.insert(keys.end(), chunk.begin(), chunk.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of file or an error other than "nothing more for now": the terminal is gone.
        closed = n == 0 || errno != EAGAIN;
        return keys;
    }
}

TerminalScreen::Size TerminalScreen::size() const {
    winsize window{};
    // Asks standard output first, then the key terminal; a zero width or height counts as unknown
    // and gives the 80 by 24 fallback.
    if ((ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 ||
         (m_tty >= 0 && ioctl(m_tty, TIOCGWINSZ, &window) == 0)) &&
        window.ws_col > 0 && window.ws_row > 0) {
        return {window.ws_col, window.ws_row};
    }
    return kFallbackSize;
}

void TerminalScreen::sizeChanged() {
    m_clearFirst = true;
}

void TerminalScreen::draw(const std::vector<TerminalLine>& lines) {
    if (!m_active) {
        return;
    }
    const Size screen = size();
    std::vector<const TerminalLine*> shown;
    TerminalLine more;
    for (const TerminalLine& line : lines) {
        shown.push_back(&line);
    }
    // With too many lines, the last row becomes a count of the rest: 30 lines on 24 rows show 23
    // lines and "… 7 more lines".
    if (shown.size() > screen.rows) {
        shown.resize(screen.rows - 1);
        more.push_back({"… " + std::to_string(lines.size() - shown.size()) + " more lines",
                        TerminalStyle::dim});
        shown.push_back(&more);
    }

    std::string out(kHome);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        std::size_t used = 0;
        for (const TerminalSpan& span : *shown[i]) {
            // Each span gets only the columns left on the row; once one is cut, the rest of the
            // line is dropped at the break below.
            const std::string text = truncateToColumns(span.text, screen.columns - used);
            if (!text.empty()) {
                const std::string_view style = sgr(span.style);
                out += style;
                out += text;
                if (!style.empty()) {
                    // Each styled span is reset right after, so a style never runs into the next
                    // span or line.
                    out += kReset;
                }
                used += displayWidth(text);
            }
            if (text.size() < span.text.size()) {
                break;
            }
        }
        // On a full line the cursor waits in the last column, which clearing would erase.
        if (used < screen.columns) {
            out += kClearToEndOfLine;
        }
        if (i + 1 < shown.size()) {
            out += "\r\n";
        }
    }
    if (shown.empty()) {
        out += kClearBelow;
    } else if (shown.size() < screen.rows) {
        out += "\r\n";
        out += kClearBelow;
    }
    if (m_clearFirst) {
        out.insert(0, kClearScreen);
        m_clearFirst = false;
    }
    // An unchanged frame is not written at all, so repeated draws of the same lines produce no
    // output.
    if (out != m_lastOutput) {
        writeAll(STDOUT_FILENO, out);
        m_lastOutput = std::move(out);
    }
}

} // namespace kesh::keshctl
