/*
 * Formats a DomainError as one log line, for example Error Domain=d Code=3 "text", with the
 * failure reason in parentheses.
 */
#include "davezeziv-common/sync/DomainError.h"

namespace kesh {

std::string DomainError::description() const {
    std::string line = "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" +
                       localizedDescription + "\"";
    if (!localizedFailureReason.empty()) {
        line += " (" + localizedFailureReason + ")";
    }
    return line;
}

} // namespace kesh
