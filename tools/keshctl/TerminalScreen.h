#pragma once

#include "TerminalLine.h"
#include "platform/memory/Bytes.h"

#include <string>
#include <termios.h>
#include <vector>

namespace kesh::keshctl {

// A full-screen view on the terminal of standard output: the alternate screen with the cursor
// hidden, and keys read from the controlling terminal one at a time without echo, so that
// standard input stays free for data. Everything is given back on restore() or destruction.
// Ctrl-C still raises SIGINT; Ctrl-Z is off, since a stopped view could not give the terminal
// back.
class TerminalScreen {
public:
    struct Size {
        std::size_t columns;
        std::size_t rows;
    };

    TerminalScreen();
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    // The controlling terminal, non-blocking, to watch for keys; -1 when there is none.
    int keyDescriptor() const { return m_tty; }
    // The bytes typed since the last call (in wiping storage: they may be a passcode). Sets
    // closed when the terminal has gone away.
    Bytes readKeys(bool& closed);

    // The terminal's size now, asked each time so that a resize is always taken in.
    Size size() const;
    // Replaces the screen with lines from the top left, each cut to the width and as many as
    // fit, rewriting in place so that nothing flickers.
    void draw(const std::vector<TerminalLine>& lines);
    // The terminal may have rewrapped what was on it: the next draw starts from a clear screen.
    void sizeChanged();

    void restore();

private:
    int m_tty = -1;
    bool m_termiosChanged = false;
    bool m_active = false;
    bool m_clearFirst = false;
    termios m_savedTermios{};
    std::string m_lastOutput;
};

} // namespace kesh::keshctl
