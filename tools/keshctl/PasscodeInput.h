#pragma once

#include "platform/memory/Bytes.h"

#include <string>

namespace kesh::keshctl {

// The passcode of a command: the next line of standard input when fromStdin, else asked on the
// terminal without echo after prompt. Throws CommandFailure when there is none.
Bytes readPasscode(bool fromStdin, const char* prompt);
// A new passcode: the next line of standard input, or asked twice on the terminal. Never empty.
Bytes readNewPasscode(bool fromStdin);

// A std::string copy of a passcode for the calls that take one, wiped when dropped.
class PasscodeString {
public:
    explicit PasscodeString(const Bytes& passcode);
    ~PasscodeString();
    PasscodeString(const PasscodeString&) = delete;
    PasscodeString& operator=(const PasscodeString&) = delete;

    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

} // namespace kesh::keshctl
