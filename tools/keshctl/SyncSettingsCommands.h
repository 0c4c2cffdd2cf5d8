#pragma once

#include "Command.h"

namespace kesh::keshctl {

// keshctl enable [--ask-each-time] [--passcode-stdin]: turns sync on once the passcode opens
// the stored payload.
extern const Command enableCommand;
// keshctl disable: turns sync off and forgets the saved passcode; the payload stays.
extern const Command disableCommand;
// keshctl reset [--yes]: deletes the payload and turns sync off.
extern const Command resetCommand;
// keshctl passcode-change [--passcode-stdin]: writes the payload again under a new passcode.
extern const Command passcodeChangeCommand;

} // namespace kesh::keshctl
