#pragma once

#include "Command.h"

namespace kesh::keshctl {

// keshctl watch [--passcode-stdin] [--once]: the live codes of the synced accounts.
extern const Command watchCommand;

} // namespace kesh::keshctl
