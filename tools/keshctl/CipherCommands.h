#pragma once

#include "Command.h"

namespace kesh::keshctl {

// keshctl encrypt [--passcode-stdin] [IN] [-o OUT]: a passcode-encrypted container of IN.
extern const Command encryptCommand;
// keshctl decrypt [--passcode-stdin] [IN] [-o OUT]: the authenticated plaintext of a container.
extern const Command decryptCommand;

} // namespace kesh::keshctl
