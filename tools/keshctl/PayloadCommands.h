#pragma once

#include "Command.h"

namespace kesh::keshctl {

// keshctl import [--replace] FILE: places a passcode-encrypted container as the payload.
extern const Command importCommand;
// keshctl init [--ask-each-time] [--passcode-stdin]: an empty token list under a new passcode,
// with sync turned on.
extern const Command initCommand;
// keshctl add [--passcode-stdin] URL...: appends accounts to the synced token list.
extern const Command addCommand;

} // namespace kesh::keshctl
