/*
 * Death tests confirming that both security-failure reporters end the process after printing a
 * fixed message that includes the code or key size.
 */
#include "davezeziv-common/sync/SecurityFailure.h"

#include <gtest/gtest.h>

TEST(SecurityFailureDeathTest, PrintsTheReasonAndAborts) {
    // The threadsafe style re-runs the test binary for the dying child instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(kesh::secureRandomFailure(-1),
                 "^SECURITY FAILURE: Could not generate secure random numbers: -1\\.");
    EXPECT_DEATH(kesh::keyDerivationFailure(0, 32),
                 "^SECURITY FAILURE: Could not derive secure password \\(0\\): <32-byte key>\\.");
}
