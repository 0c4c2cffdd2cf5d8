#include "davezeziv-common/sync/SecurityFailure.h"

#include <cstdio>
#include <cstdlib>

namespace kesh {

void secureRandomFailure(int status) {
    std::fprintf(stderr, "SECURITY FAILURE: Could not generate secure random numbers: %d.\n",
                 status);
    std::abort();
}

void keyDerivationFailure(int status, std::size_t keyLength) {
    // The key buffer is described by its size only: its contents are secret.
    std::fprintf(stderr,
                 "SECURITY FAILURE: Could not derive secure password (%d): <%zu-byte key>.\n",
                 status, keyLength);
    std::abort();
}

} // namespace kesh
