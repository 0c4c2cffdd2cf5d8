#pragma once

#include "Command.h"

#include <string>
#include <utility>

namespace kesh::keshctl {

// A reason to stop a command, with the exit status it calls for; reported as one line.
class CommandFailure {
public:
    explicit CommandFailure(std::string message, int exitStatus = Failure)
        : m_message(std::move(message))
        , m_exitStatus(exitStatus) {}
    const std::string& message() const { return m_message; }
    int exitStatus() const { return m_exitStatus; }

private:
    std::string m_message;
    int m_exitStatus;
};

} // namespace kesh::keshctl
