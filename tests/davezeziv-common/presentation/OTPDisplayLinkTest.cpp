/*
 * Checks OTPDisplayLink's start and stop life cycle against the event loop. runFor and runUntil
 * spin the main loop, the latter until its condition holds or its limit passes. Frames reach the
 * callback only between start and stop, a link with no callback runs harmlessly, and destroying a
 * running link stops further frames.
 */
#include "davezeziv-common/presentation/OTPDisplayLink.h"

#include "tests/support/MainLoopWaiting.h"

#include <QCoreApplication>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace kesh {
namespace {

using test::runFor;
using test::runUntil;

TEST(OTPDisplayLinkTest, WithoutCallbackFramesDoNothing) {
    OTPDisplayLink link;
    EXPECT_FALSE(link.callback());
    link.update();
    link.start();
    EXPECT_TRUE(link.isRunning());
    runFor(60);
    link.stop();
    EXPECT_FALSE(link.isRunning());
}

TEST(OTPDisplayLinkTest, CallsBackEveryFrameWhileStarted) {
    OTPDisplayLink link;
    int frames = 0;
    link.setCallback([&frames] { ++frames; });
    runFor(50);
    EXPECT_EQ(frames, 0);

    link.start();
    // Fails if three frames have not arrived before the limit.
    ASSERT_TRUE(runUntil([&frames] { return frames >= 3; }, 2000));
    link.stop();
    const int stoppedAt = frames;
    runFor(60);
    // No frame may arrive after stop.
    EXPECT_EQ(frames, stoppedAt);
}

TEST(OTPDisplayLinkTest, DestroyingARunningLinkStopsTheFrames) {
    int frames = 0;
    auto link = std::make_unique<OTPDisplayLink>();
    link->setCallback([&frames] { ++frames; });
    link->start();
    ASSERT_TRUE(runUntil([&frames] { return frames >= 1; }, 2000));
    link.reset();
    const int destroyedAt = frames;
    runFor(60);
    EXPECT_EQ(frames, destroyedAt);
}

} // namespace
} // namespace kesh
