/*
 * Tests OverflowingBuffer, which holds back the newest capacity bytes of a stream and returns
 * older bytes from each update. finalData hands over what is held and leaves the buffer empty. A
 * table of small cases and randomly split runs over a 500-byte stream check this.
 */
#include "davezeziv-common/sync/OverflowingBuffer.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using kesh::Bytes;
using kesh::OverflowingBuffer;

namespace {

Bytes text(const std::string& s) {
    return kesh::bytesFromString(s);
}

struct Step {
    std::string input;
    std::string released;
};

} // namespace

TEST(OverflowingBuffer, ReleasesAllButTheLastCapacityBytes) {
    struct Case {
        const char* name;
        std::size_t capacity;
        std::vector<Step> steps;
        std::string held;
    };
    // For example, with capacity 4, "abc" then "de" makes 5 bytes: the oldest, "a", is released
    // and "bcde" stays held.
    const Case cases[] = {
        {"appends while it fits", 4, {{"ab", ""}, {"c", ""}, {"d", ""}}, "abcd"},
        {"send-some releases the oldest held", 4, {{"abc", ""}, {"de", "a"}}, "bcde"},
        {"send-all releases held then input", 4, {{"ab", ""}, {"cdefgh", "abcd"}}, "efgh"},
        {"input of exactly capacity", 4, {{"xy", ""}, {"abcd", "xy"}}, "abcd"},
        {"empty input changes nothing", 4, {{"ab", ""}, {"", ""}}, "ab"},
        {"capacity zero holds nothing", 0, {{"ab", "ab"}, {"c", "c"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OverflowingBuffer buffer(c.capacity);
        for (const auto& step : c.steps) {
            EXPECT_EQ(buffer.update(text(step.input)), text(step.released)) << step.input;
        }
        EXPECT_EQ(buffer.finalData(), text(c.held));
        // A second finalData call returns nothing, because the first one emptied the buffer.
        EXPECT_TRUE(buffer.finalData().empty());
    }
}

TEST(OverflowingBuffer, AnySplitReleasesThePrefixAndHoldsTheTail) {
    Bytes stream(500);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        // Byte values follow their position modulo 256, so any reordering or loss shows up in the
        // comparison.
        stream[i] = static_cast<std::uint8_t>(i);
    }
    // A fixed seed keeps every run's splits the same.
    std::mt19937 random(3);
    for (int round = 0; round < 50; ++round) {
        OverflowingBuffer buffer(32);
        Bytes released;
        std::size_t offset = 0;
        while (offset < stream.size()) {
            // Update sizes from 0 to 70 include empty updates and updates larger than the capacity
            // of 32.
            const std::size_t size = std::min<std::size_t>(
                std::uniform_int_distribution<std::size_t>(0, 70)(random), stream.size() - offset);
            const Bytes out = buffer.update(std::span(stream).subspan(offset, size));
            released.insert(released.end(), out.begin(), out.end());
            offset += size;
            // Never more than the capacity held back.
            ASSERT_GE(released.size() + 32, offset);
        }
        // Whatever the split, exactly the stream minus its last 32 bytes has been released, in
        // order.
        EXPECT_EQ(released, Bytes(stream.begin(), stream.end() - 32));
        EXPECT_EQ(buffer.finalData(), Bytes(stream.end() - 32, stream.end()));
    }
}
