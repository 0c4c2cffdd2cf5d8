#pragma once

#include <cstdint>
#include <string>

namespace kesh {

// An error value: a domain, a code within it and the texts shown for it. Operations that report
// failures instead of throwing hand one back through an optional out-parameter.
struct DomainError {
    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription;
    // Empty when there is none.
    std::string localizedFailureReason;

    // One line for logs: Error Domain=<domain> Code=<code> "<description>", then the failure
    // reason in parentheses when there is one.
    std::string description() const;

    bool operator==(const DomainError&) const = default;
};

} // namespace kesh
