#pragma once

#include "Command.h"

namespace kesh::keshctl {

// keshctl code [--time SECONDS] URL: the code of one otpauth URL.
extern const Command codeCommand;

} // namespace kesh::keshctl
