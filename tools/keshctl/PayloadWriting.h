#pragma once

#include "platform/memory/Bytes.h"

#include <optional>
#include <vector>

namespace kesh {
class iCloudManager;
class TokenRecord;
} // namespace kesh

namespace kesh::keshctl {

// Replaces the payload in the manager's store, atomically; the other programs see the change
// through their store watchers. Throws CommandFailure when it cannot be written.
void writePayload(iCloudManager& manager, const Bytes& payload);

// The stored records under passcode; throws CommandFailure saying whether the store holds no
// payload or the passcode does not open it.
std::vector<TokenRecord> readPayload(iCloudManager& manager, const Bytes& passcode);

} // namespace kesh::keshctl
