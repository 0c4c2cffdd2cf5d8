/*
 * Checks that isEqualInConsistentTime returns true only when both byte sequences have the same
 * length and contents. A flipped first or last byte, one byte fewer, one byte more, and empty
 * against non-empty all compare unequal, while two empty sequences compare equal.
 */
#include "davezeziv-common/sync/ConsistentTimeComparison.h"

#include "platform/memory/Bytes.h"

#include <gtest/gtest.h>

using kesh::Bytes;
using kesh::isEqualInConsistentTime;

TEST(ConsistentTimeComparison, EqualOnlyForTheSameBytes) {
    Bytes mac(32);
    for (std::size_t i = 0; i < mac.size(); ++i) {
        // Bytes 0xC0 to 0xDF, all distinct, so a shifted or wrapped comparison cannot match by
        // accident.
        mac[i] = static_cast<std::uint8_t>(0xC0 + i);
    }
    EXPECT_TRUE(isEqualInConsistentTime(mac, mac));

    Bytes firstDiffers = mac;
    firstDiffers.front() ^= 1;
    Bytes lastDiffers = mac;
    lastDiffers.back() ^= 0x80;
    const Bytes shorter(mac.begin(), mac.end() - 1);
    // Wraps around to the trusted side's start: equal byte for byte, but longer.
    Bytes repeated = mac;
    repeated.push_back(mac.front());
    for (const Bytes& untrusted : {firstDiffers, lastDiffers, shorter, repeated, Bytes{}}) {
        EXPECT_FALSE(isEqualInConsistentTime(mac, untrusted)) << untrusted.size();
    }

    EXPECT_TRUE(isEqualInConsistentTime(Bytes{}, Bytes{}));
    EXPECT_FALSE(isEqualInConsistentTime(Bytes{}, mac));
}
