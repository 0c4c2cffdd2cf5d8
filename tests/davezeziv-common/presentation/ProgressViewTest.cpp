/*
 * Checks that ProgressView maps a progress from 0 to 1 onto its shape layer's stroke. Forward
 * fills from the start, while backward keeps the tail, so 0.25 backward strokes 0.75 to 1. Further
 * tests cover the red fallback tint, a line along the top inset by half its width, the size hints,
 * and rendered pixels of the visible part through LayerRenderer.
 */
#include "davezeziv-common/presentation/ProgressView.h"

#include "platform/layers/LayerRenderer.h"
#include "platform/layers/ShapeLayer.h"

#include <QImage>
#include <QSizePolicy>
#include <gtest/gtest.h>

namespace kesh {
namespace {

using Direction = ProgressView::Direction;

// A shown view gets its resize events at once, so that the layer follows its size.
void showAt(ProgressView& view, int width, int height) {
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(width, height);
    view.show();
}

TEST(ProgressViewTest, StrokeFollowsProgressAndDirection) {
    struct Case {
        double progress;
        Direction direction;
        bool animated;
        double start;
        double end;
    };
    // Animated and unanimated calls give the same model stroke values. Progress 0 backward
    // collapses the stroke to the range 1 to 1.
    const Case cases[] = {
        {0.25, Direction::forward, false, 0.0, 0.25}, {0.25, Direction::backward, false, 0.75, 1.0},
        {0.25, Direction::backward, true, 0.75, 1.0}, {1.0, Direction::forward, true, 0.0, 1.0},
        {0.0, Direction::backward, false, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        ProgressView view;
        view.setProgress(c.progress, c.direction, c.animated);
        EXPECT_DOUBLE_EQ(view.progressLayer().strokeStart(), c.start) << c.progress;
        EXPECT_DOUBLE_EQ(view.progressLayer().strokeEnd(), c.end) << c.progress;
        EXPECT_DOUBLE_EQ(view.doubleValue(), c.progress);
        EXPECT_EQ(view.direction(), c.direction);
    }
}

TEST(ProgressViewTest, PropertySettersReconfigureTheStroke) {
    ProgressView view;
    view.setDoubleValue(0.4);
    EXPECT_DOUBLE_EQ(view.progress(), 0.4);
    EXPECT_DOUBLE_EQ(view.progressLayer().strokeEnd(), 0.4);
    view.setDirection(Direction::backward);
    EXPECT_DOUBLE_EQ(view.progressLayer().strokeStart(), 0.6);
    EXPECT_DOUBLE_EQ(view.progressLayer().strokeEnd(), 1.0);
    // Keeps the direction just set.
    view.setProgress(0.1, false);
    // The direction stays backward, so the start is 1 - 0.1 = 0.9.
    EXPECT_DOUBLE_EQ(view.progressLayer().strokeStart(), 0.9);
}

TEST(ProgressViewTest, NoTintDrawsRed) {
    ProgressView view;
    EXPECT_EQ(view.progressLayer().strokeColor(), QColor(Qt::red));
    view.setTintColor(QColor(Qt::blue));
    EXPECT_EQ(view.progressLayer().strokeColor(), QColor(Qt::blue));
    // Clearing the tint falls back to red.
    view.setTintColor(std::nullopt);
    EXPECT_FALSE(view.tintColor().has_value());
    EXPECT_EQ(view.progressLayer().strokeColor(), QColor(Qt::red));
}

TEST(ProgressViewTest, LineRunsAlongTheTopInsetByHalfTheStroke) {
    ProgressView view;
    showAt(view, 200, 10);
    view.setLineWidth(4);

    const QPainterPath path = view.progressLayer().path();
    ASSERT_EQ(path.elementCount(), 2);
    // A line width of 4 puts the line at y = 2, half the width.
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(0, 2));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(200, 2));
    EXPECT_DOUBLE_EQ(view.progressLayer().lineWidth(), 4);
    // No intrinsic width and a height equal to the line width, which go with an expanding
    // horizontal and fixed vertical policy.
    EXPECT_EQ(view.intrinsicContentSize(), QSizeF(ProgressView::noIntrinsicMetric, 4));
    EXPECT_EQ(view.sizeHint().height(), 4);
    EXPECT_EQ(view.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(view.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    // A new size rebuilds the line.
    view.resize(120, 10);
    EXPECT_EQ(QPointF(view.progressLayer().path().elementAt(1)), QPointF(120, 2));
}

TEST(ProgressViewTest, DrawsTheVisiblePartOnly) {
    ProgressView view;
    showAt(view, 200, 10);
    view.setLineWidth(4);
    // Renders the layer tree afresh at scale 1 on each call, so each check sees the current state.
    const auto redAt = [&view](int x, int y) {
        const QImage image = LayerRenderer::renderToImage(*view.layer(), QSize(200, 10), 1.0, 0.0)
                                 .convertToFormat(QImage::Format_ARGB32);
        return image.pixelColor(x, y) == QColor(Qt::red);
    };

    view.setProgress(0.25, Direction::forward, false);
    // 0.25 of 200 strokes x from 0 to 50, and rows 0 to 3 lie inside the 4 wide stroke centred on
    // y = 2.
    EXPECT_TRUE(redAt(10, 1));
    EXPECT_TRUE(redAt(40, 3));
    EXPECT_FALSE(redAt(60, 1));
    EXPECT_FALSE(redAt(10, 5)); // below the stroke

    view.setProgress(0.25, Direction::backward, false);
    EXPECT_FALSE(redAt(10, 1));
    // Backward 0.25 covers x from 150 to 200.
    EXPECT_TRUE(redAt(160, 1));
    EXPECT_TRUE(redAt(199, 1));

    // Hiding is applied to the stroke layer, and showing it again restores the pixels.
    view.setIndicatorHidden(true);
    EXPECT_TRUE(view.progressLayer().isHidden());
    EXPECT_FALSE(redAt(160, 1));
    view.setIndicatorHidden(false);
    EXPECT_TRUE(redAt(160, 1));
}

} // namespace
} // namespace kesh
