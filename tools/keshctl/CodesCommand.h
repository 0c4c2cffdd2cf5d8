#pragma once

#include "Command.h"

namespace kesh::keshctl {

// keshctl codes [--json] [--time SECONDS] [--passcode-stdin]: the synced accounts and their
// codes.
extern const Command codesCommand;

} // namespace kesh::keshctl
