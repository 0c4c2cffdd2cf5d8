#pragma once

#include "Command.h"

namespace kesh::keshctl {

// keshctl status [--json]: the sync settings, whether a payload is stored, the last failure.
extern const Command statusCommand;

} // namespace kesh::keshctl
