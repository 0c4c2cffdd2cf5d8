#pragma once

#include <stdexcept>
#include <string>

namespace kesh {

// The one failure type of the keyed archiver and unarchiver. Every failure (an untrusted archive
// that is malformed, too large, too deep, cyclic or names a class that is not allowed; a value the
// archiver cannot write; a custom class's decode function giving up) is thrown as an ArchiveError.
// It carries the platform's exception name (archiveOperationName or unarchiveOperationName) and a
// human-readable reason, which is what the error-reporting archive helpers put into their errors
// (localized description: name(); localized failure reason: reason()). what() is the reason.
class ArchiveError : public std::runtime_error {
public:
    static constexpr const char* archiveOperationName = "NSInvalidArchiveOperationException";
    static constexpr const char* unarchiveOperationName = "NSInvalidUnarchiveOperationException";

    ArchiveError(std::string name, std::string reason)
        : std::runtime_error(reason)
        , m_name(std::move(name))
        , m_reason(std::move(reason)) {}

    // A failure while encoding.
    static ArchiveError archiving(std::string reason) {
        return ArchiveError(archiveOperationName, std::move(reason));
    }
    // A failure while decoding.
    static ArchiveError unarchiving(std::string reason) {
        return ArchiveError(unarchiveOperationName, std::move(reason));
    }

    const std::string& name() const noexcept { return m_name; }
    const std::string& reason() const noexcept { return m_reason; }

private:
    std::string m_name;
    std::string m_reason;
};

} // namespace kesh
