/*
 * Checks that ShapeLayer strokes only the part of its path between strokeStart and strokeEnd, and
 * checks trimmedPath, which cuts a QPainterPath by fractions of its length. The fixture's bar is a
 * 200 px line at y = 5 stroked 4 px wide, so full coverage on rows 3 and 5 with row 2 empty shows
 * exactly where a cut lands. Rendering uses ratio 1 at the stepped clock time.
 */
#include "platform/layers/ShapeLayer.h"

#include "platform/layers/BasicAnimation.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/TrimmedPath.h"
#include "tests/platform/layers/SteppedClockTest.h"

#include <gtest/gtest.h>

namespace kesh {
namespace {

// A 200 px countdown bar: one horizontal line, 4 px wide, along y = 5.
class ShapeLayerTest : public test::SteppedClockTest {
protected:
    void SetUp() override {
        SteppedClockTest::SetUp();
        m_bar->setFrame(QRectF(0, 0, 200, 10));
        QPainterPath line;
        line.moveTo(0, 5);
        line.lineTo(200, 5);
        m_bar->setPath(line);
        // A 4 px stroke centred on y = 5 covers y 3 to 7, that is rows 3–6.
        m_bar->setLineWidth(4.0);
    }

    QImage render() const { return LayerRenderer::renderToImage(*m_bar, QSize(200, 10), 1, now()); }

    // Every column of the bar is fully covered inside [from, to) and untouched outside.
    static void expectCovered(const QImage& image, int from, int to, const char* name) {
        // Pairs such as 19/20 and 99/100 sit either side of each expected cut, so a cut off by one
        // pixel fails.
        for (const int x : {0, 19, 20, 49, 50, 99, 100, 179, 180, 199}) {
            const bool inside = x >= from && x < to;
            EXPECT_EQ(image.pixelColor(x, 5).alpha(), inside ? 255 : 0) << name << ", x " << x;
            EXPECT_EQ(image.pixelColor(x, 3).alpha(), inside ? 255 : 0) << name << ", x " << x;
            // Row 2 lies outside the stroke's band and must stay empty in every case.
            EXPECT_EQ(image.pixelColor(x, 2).alpha(), 0) << name << ", x " << x;
        }
    }

    std::shared_ptr<ShapeLayer> m_bar = ShapeLayer::create();
};

TEST_F(ShapeLayerTest, StrokeStartAndEndCutTheLineExactly) {
    struct Case {
        const char* name;
        double start, end;
        int from, to;
    };
    // Fractions scale the 200 px length: 0.25 → 50 and 0.1..0.9 → 20..180; a start at or after the
    // end draws nothing, and fractions outside [0, 1] clamp to the whole line.
    const Case cases[] = {
        {"whole", 0.0, 1.0, 0, 200},         {"from a quarter", 0.25, 1.0, 50, 200},
        {"to the middle", 0.0, 0.5, 0, 100}, {"inner part", 0.1, 0.9, 20, 180},
        {"start at end", 0.5, 0.5, 0, 0},    {"start after end", 0.8, 0.2, 0, 0},
        {"clamped", -1.0, 2.0, 0, 200},
    };
    // One layer is reused, so each case sets both ends.
    for (const Case& c : cases) {
        m_bar->setStrokeStart(c.start);
        m_bar->setStrokeEnd(c.end);
        expectCovered(render(), c.from, c.to, c.name);
    }
}

TEST_F(ShapeLayerTest, AnimatedStrokeEndIsDrawnAsShown) {
    auto grow = BasicAnimation::withKeyPath("strokeEnd");
    grow->setFromValue(0.0); // to the model value, 1
    grow->setDuration(1.0);
    m_bar->addAnimation(grow, "progress");
    const double start = now();
    // The growing strokeEnd starts at 0, so nothing is drawn; half-way it has reached 100 px.
    expectCovered(render(), 0, 0, "at the start");
    setNow(start + 0.5);
    expectCovered(render(), 0, 100, "half way");
    setNow(start + 1.0);
    expectCovered(render(), 0, 200, "at the end");
}

TEST_F(ShapeLayerTest, CurveIsCutByLength) {
    // Symmetric about x = 100, so half its length ends at the apex (100, 30).
    QPainterPath arch;
    arch.moveTo(10, 90);
    arch.cubicTo(10, 10, 190, 10, 190, 90);
    // The arguments are fractions of the path's length, so 0.5 ends where half the length has been
    // covered.
    const QPainterPath half = trimmedPath(arch, 0.0, 0.5);
    EXPECT_EQ(half.elementAt(0).x, 10.0);
    EXPECT_NEAR(half.currentPosition().x(), 100.0, 0.05);
    EXPECT_NEAR(half.currentPosition().y(), 30.0, 0.05);
    // The piece follows the original curve.
    for (const qreal t : {0.2, 0.5, 0.8}) {
        const QPointF onPiece = half.pointAtPercent(t);
        // Both are measured by length, so fraction t of the half lies at fraction t / 2 of the
        // whole curve.
        EXPECT_LT(QLineF(onPiece, arch.pointAtPercent(t * 0.5)).length(), 1.0);
    }

    auto shape = ShapeLayer::create();
    shape->setFrame(QRectF(0, 0, 200, 100));
    shape->setPath(arch);
    shape->setLineWidth(6.0);
    shape->setStrokeColor(QColor(Qt::blue));
    shape->setStrokeEnd(0.5);
    const QImage image = LayerRenderer::renderToImage(*shape, QSize(200, 100), 1, now());
    // Just before the apex is drawn and just after is not; the curve's start is drawn and its far
    // end is not.
    EXPECT_GT(image.pixelColor(96, 30).alpha(), 200);
    EXPECT_EQ(image.pixelColor(104, 30).alpha(), 0);
    EXPECT_GT(image.pixelColor(10, 88).alpha(), 200);
    EXPECT_EQ(image.pixelColor(190, 88).alpha(), 0);
}

TEST_F(ShapeLayerTest, TrimmedPathKeepsSubpathsAndClosedCorners) {
    QPainterPath square;
    square.addRect(0, 0, 100, 100); // perimeter 400, clockwise from the top-left
    // 0.125 · 400 = 50 along the top gives (50, 0); 0.375 · 400 = 150 runs past the corner (100,
    // 0) and 50 down the right side to (100, 50), and the corner is kept as its own point.
    const QPainterPath corner = trimmedPath(square, 0.125, 0.375);
    ASSERT_EQ(corner.elementCount(), 3);
    EXPECT_EQ(QPointF(corner.elementAt(0)), QPointF(50, 0));
    EXPECT_EQ(QPointF(corner.elementAt(1)), QPointF(100, 0));
    EXPECT_EQ(QPointF(corner.elementAt(2)), QPointF(100, 50));

    QPainterPath twoLines;
    twoLines.moveTo(0, 0);
    twoLines.lineTo(100, 0);
    twoLines.moveTo(0, 10);
    twoLines.lineTo(100, 10);
    // The total length is 200, so 0.25 cuts 50 into the first line and 0.75 cuts 50 into the
    // second; each piece keeps its own moveTo.
    const QPainterPath middle = trimmedPath(twoLines, 0.25, 0.75);
    ASSERT_EQ(middle.elementCount(), 4);
    EXPECT_TRUE(middle.elementAt(2).isMoveTo());
    EXPECT_EQ(QPointF(middle.elementAt(0)), QPointF(50, 0));
    EXPECT_EQ(QPointF(middle.elementAt(3)), QPointF(50, 10));

    EXPECT_TRUE(trimmedPath(QPainterPath(), 0.0, 1.0).isEmpty());
    QPainterPath point;
    point.moveTo(3, 3);
    point.lineTo(3, 3);
    // A path of zero length trims to nothing.
    EXPECT_TRUE(trimmedPath(point, 0.0, 1.0).isEmpty());
}

} // namespace
} // namespace kesh
