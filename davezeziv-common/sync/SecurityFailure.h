#pragma once

#include <cstddef>

namespace kesh {

// The two failures that stop the process: without secure random numbers or derived keys nothing
// can be encrypted or read safely. Each writes one line to stderr, then aborts.
[[noreturn]] void secureRandomFailure(int status);
[[noreturn]] void keyDerivationFailure(int status, std::size_t keyLength);

} // namespace kesh
