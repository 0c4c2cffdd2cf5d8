/*
 * Turns the two passcode sources, a line of standard input or a terminal prompt, into Bytes, or
 * throws a CommandFailure. It also keeps a std::string copy of a passcode that its destructor
 * wipes.
 */
#include "PasscodeInput.h"

#include "CommandFailure.h"
#include "Passcode.h"
#include "platform/memory/WipeString.h"

#include <cstdio>
#include <utility>

namespace kesh::keshctl {

Bytes readPasscode(bool fromStdin, const char* prompt) {
    if (fromStdin) {
        auto passcode = readPasscodeLine(stdin);
        if (!passcode) {
            throw CommandFailure("no passcode on standard input");
        }
        return std::move(*passcode);
    }
    std::string whyNot;
    auto passcode = promptForPasscode(prompt, false, whyNot);
    if (!passcode) {
        throw CommandFailure(whyNot);
    }
    return std::move(*passcode);
}

Bytes readNewPasscode(bool fromStdin) {
    Bytes passcode;
    if (fromStdin) {
        // Reuses readPasscode so that a missing line gives the same error. The null prompt is
        // never used on this path.
        passcode = readPasscode(true, nullptr);
    } else {
        std::string whyNot;
        auto asked = promptForPasscode("New passcode: ", true, whyNot);
        if (!asked) {
            throw CommandFailure(whyNot);
        }
        passcode = std::move(*asked);
    }
    // Checked after either source, so an empty standard-input line and two matching empty answers
    // both fail here.
    if (passcode.empty()) {
        throw CommandFailure("the passcode must not be empty");
    }
    return passcode;
}

PasscodeString::PasscodeString(const Bytes& passcode)
    : m_text(stringView(passcode)) {}

PasscodeString::~PasscodeString() {
    wipeString(m_text);
}

} // namespace kesh::keshctl
