#pragma once

#include "davezeziv-common/sync/iCloudManagerError.h"

#include <functional>
#include <string>
#include <string_view>

namespace kesh::keshctl {

// A sentence for the user about a sync failure the manager reports or throws.
std::string_view describe(iCloudManagerError error);
// The same for an error of the keychain or the archiver.
std::string describe(const DomainError& error);

// Runs body and turns what it throws (CommandFailure, the manager's exceptions, any
// std::exception) into one line "keshctl <command>: ..." on standard error and an exit status;
// a usage error adds the usage line.
int reportingFailures(std::string_view command, std::string_view usage,
                      const std::function<int()>& body);

} // namespace kesh::keshctl
