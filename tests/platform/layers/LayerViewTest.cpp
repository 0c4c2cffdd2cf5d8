/*
 * Checks that LayerView sizes its root layer to the widget and draws it, and that it repaints on
 * each display refresh only while an animation runs, once for a plain change, and otherwise not at
 * all. CountingView counts paint events, and the tests pump the real event loop while stepping the
 * media clock by hand.
 */
#include "platform/layers/LayerView.h"

#include "platform/layers/BasicAnimation.h"
#include "tests/platform/layers/SteppedClockTest.h"

#include <gtest/gtest.h>

namespace kesh {
namespace {

using test::runEventLoop;
using test::runEventLoopUntil;

class CountingView : public LayerView {
public:
    using LayerView::LayerView;
    int paints = 0;

protected:
    // Counts before drawing, so every paint event is seen.
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        LayerView::paintEvent(event);
    }
};

class LayerViewTest : public test::SteppedClockTest {};

TEST_F(LayerViewTest, RootFollowsTheWidgetAndIsDrawn) {
    auto root = Layer::create();
    auto bar = Layer::create();
    bar->setFrame(QRectF(0, 0, 10, 5));
    bar->setBackgroundColor(QColor(Qt::red));
    root->addSublayer(bar);
    CountingView view(root);
    EXPECT_EQ(view.layer(), root);
    view.resize(120, 30);
    const QImage image = view.grab().toImage(); // delivers the resize of a hidden widget
    EXPECT_EQ(root->frame(), QRectF(0, 0, 120, 30));
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(20, 20), QColor(Qt::red));
}

TEST_F(LayerViewTest, RepaintsEveryFrameOnlyWhileAnimating) {
    CountingView view;
    view.resize(40, 10);
    view.show();
    ASSERT_TRUE(runEventLoopUntil([&] { return view.paints > 0; }));
    // Lets the first show's pending paints settle before the count is taken.
    runEventLoop(100);

    const int settled = view.paints;
    runEventLoop(100);
    EXPECT_EQ(view.paints, settled) << "an idle view repaints";

    auto slide = BasicAnimation::withKeyPath("bounds.origin.x");
    slide->setFromValue(40.0);
    slide->setDuration(1.0);
    view.layer()->addAnimation(slide, "slide");
    // The stepped clock does not move here, so the animation stays active during these 200 ms of
    // real time.
    runEventLoop(200);
    EXPECT_GE(view.paints - settled, 4) << "one repaint per refresh while animating";
    EXPECT_TRUE(view.layer()->hasAnimations());

    // Jumps past the 1 s duration so the view should drop the animation and stop its per-frame
    // repaints.
    setNow(now() + 1.0);
    ASSERT_TRUE(runEventLoopUntil([&] { return !view.layer()->hasAnimations(); }));
    runEventLoop(50);
    const int ended = view.paints;
    runEventLoop(150);
    EXPECT_EQ(view.paints, ended) << "the display link outlived the animation";

    view.layer()->setBackgroundColor(QColor(Qt::blue));
    ASSERT_TRUE(runEventLoopUntil([&] { return view.paints > ended; }));
    runEventLoop(50);
    EXPECT_EQ(view.paints, ended + 1) << "a change repaints once";
}

} // namespace
} // namespace kesh
