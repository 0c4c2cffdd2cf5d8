/*
 * Renders small layer trees with LayerRenderer::renderToImage at the stepped clock time and checks
 * single pixels against hand-worked positions. The tests cover bounds scrolling under a mask,
 * contents against sublayers, opacity, hiding, translation, flipped geometry, animated values
 * while drawing, and the image size rules. The tests expect an animation added without a begin
 * time to start at the clock time when it was added, so stepping the clock with setNow moves every
 * animation forward.
 */
#include "platform/layers/LayerRenderer.h"

#include "platform/layers/BasicAnimation.h"
#include "platform/layers/Layer.h"
#include "tests/platform/layers/SteppedClockTest.h"

#include <gtest/gtest.h>
#include <limits>

namespace kesh {
namespace {

class LayerRendererTest : public test::SteppedClockTest {
protected:
    // A layer filled with one colour, used wherever only its position on the image matters.
    static std::shared_ptr<Layer> solidLayer(const QRectF& frame, const QColor& color) {
        auto layer = Layer::create();
        layer->setFrame(frame);
        layer->setBackgroundColor(color);
        return layer;
    }

    // Draws at a device pixel ratio of 1 at the fixture's current clock time.
    QImage render(const Layer& root, QSize size) const {
        return LayerRenderer::renderToImage(root, size, 1.0, now());
    }
};

// For rows 0–19 the red channel 12 · row stays below 256 and differs from row to row, so a pixel's
// colour tells which strip row it came from.
QColor rowColor(int row) {
    return QColor(12 * row, 255 - 12 * row, (row * 37) % 256);
}

TEST_F(LayerRendererTest, ScrollingTheBoundsShowsOtherRowsOfATallImage) {
    QImage strip(1, 20, QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < 20; ++row) {
        strip.setPixelColor(0, row, rowColor(row));
    }
    auto root = Layer::create();
    root->setFrame(QRectF(0, 0, 2, 10));
    auto window = Layer::create();
    // The window covers image rows 4–6, and masksToBounds clips its content to those 3 rows.
    window->setFrame(QRectF(0, 4, 1, 3));
    window->setMasksToBounds(true);
    // A bounds origin of 17 scrolls the 20-row content so that, in the model, the window shows
    // rows 17–19.
    window->setBounds(QRectF(0, 17, 1, 3));
    auto content = Layer::create();
    content->setFrame(QRectF(0, 0, 1, 20));
    content->setContents(strip);
    window->addSublayer(content);
    root->addSublayer(window);

    // Runs from 0 to the model's 17 over 1.7 s, i.e. 10 rows per second: the first visible row is
    // 5 at 0.5 s, 10 at 1 s, and 17 from 1.7 s on, once the model value shows.
    auto scroll = BasicAnimation::withKeyPath("bounds.origin.y");
    scroll->setFromValue(0.0); // to the model value, 17
    scroll->setDuration(1.7);
    window->addAnimation(scroll, "scroll");

    const double start = now();
    struct Case {
        double elapsed;
        int firstRow;
    };
    for (const Case c : {Case{0.0, 0}, Case{0.5, 5}, Case{1.0, 10}, Case{1.7, 17}, Case{3.0, 17}}) {
        setNow(start + c.elapsed);
        const QImage image = render(*root, QSize(2, 10));
        for (int k = 0; k < 3; ++k) {
            // Image row 4 + k shows content row firstRow + k.
            EXPECT_EQ(image.pixelColor(0, 4 + k), rowColor(c.firstRow + k))
                << "at " << c.elapsed << " s, window row " << k;
        }
        // Outside the window nothing of the strip shows.
        for (const QPoint outside : {QPoint(0, 3), QPoint(0, 7), QPoint(0, 9), QPoint(1, 5)}) {
            // Rows 3 and 7 sit just above and below the window, and column 1 lies right of the
            // 1-pixel-wide window.
            EXPECT_EQ(image.pixelColor(outside).alpha(), 0)
                << "at " << c.elapsed << " s, " << outside.x() << "," << outside.y();
        }
    }
}

TEST_F(LayerRendererTest, ContentsStayWhileSublayersScroll) {
    QImage blue(4, 4, QImage::Format_ARGB32_Premultiplied);
    blue.fill(Qt::blue);
    auto layer = Layer::create();
    layer->setFrame(QRectF(0, 0, 4, 8));
    layer->setContents(blue); // stretched over the whole 4 × 8
    // Scrolling the bounds by 4 shifts the sublayers up by 4 but leaves the contents image where
    // it is.
    layer->setBounds(QRectF(0, 4, 4, 8));
    layer->addSublayer(solidLayer(QRectF(0, 6, 4, 1), Qt::red));
    const QImage image = render(*layer, QSize(4, 8));
    // Blue at both the top and bottom rows shows the contents still cover the whole 4 × 8 frame.
    EXPECT_EQ(image.pixelColor(1, 0), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(1, 2), QColor(Qt::red)); // 6 − 4
    EXPECT_EQ(image.pixelColor(1, 7), QColor(Qt::blue));
}

TEST_F(LayerRendererTest, OpacityHiddenTranslationAndFlippedGeometry) {
    auto root = Layer::create();
    root->setFrame(QRectF(0, 0, 10, 10));

    auto faded = solidLayer(QRectF(0, 0, 2, 2), Qt::white);
    faded->setOpacity(0.5);
    auto fadedChild = solidLayer(QRectF(0, 0, 1, 1), Qt::white);
    fadedChild->setOpacity(0.5);
    faded->addSublayer(fadedChild);
    root->addSublayer(faded);

    auto hidden = solidLayer(QRectF(2, 0, 2, 2), Qt::red);
    hidden->setHidden(true);
    hidden->addSublayer(solidLayer(QRectF(0, 0, 1, 1), Qt::red));
    root->addSublayer(hidden);

    auto shifted = solidLayer(QRectF(0, 3, 1, 1), Qt::green);
    shifted->setTranslationX(3.0);
    root->addSublayer(shifted);

    auto fadingIn = solidLayer(QRectF(5, 0, 1, 1), Qt::blue);
    auto fade = BasicAnimation::withKeyPath("opacity");
    fade->setFromValue(0.0);
    fade->setDuration(1.0);
    fadingIn->addAnimation(fade, "fade");
    root->addSublayer(fadingIn);

    auto flipped = Layer::create();
    flipped->setFrame(QRectF(6, 0, 4, 10));
    flipped->setGeometryFlipped(true);
    flipped->addSublayer(solidLayer(QRectF(0, 0, 4, 2), Qt::red));
    root->addSublayer(flipped);

    const QImage image = render(*root, QSize(10, 10));
    EXPECT_NEAR(image.pixelColor(1, 1).alphaF(), 0.5, 0.01);
    // The child's opacity compounds to 0.5 · 0.5 = 0.25, and it is drawn over its parent's 0.5:
    // 0.5 + 0.25 · (1 − 0.5) = 0.625.
    EXPECT_NEAR(image.pixelColor(0, 0).alphaF(), 0.5 + 0.5 * 0.25, 0.01); // both layers
    EXPECT_EQ(image.pixelColor(2, 0).alpha(), 0);
    // Neither the hidden layer nor its sublayer is drawn.
    EXPECT_EQ(image.pixelColor(3, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(0, 3).alpha(), 0);
    // The translation draws the layer 3 pixels right of its frame at x 0.
    EXPECT_EQ(image.pixelColor(3, 3), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(5, 0).alpha(), 0); // the fade starts from nothing
    EXPECT_EQ(image.pixelColor(6, 0).alpha(), 0);
    // In the flipped layer a sublayer at y 0–2 lands on its bottom rows, 8 and 9, and row 0 stays
    // empty.
    EXPECT_EQ(image.pixelColor(6, 8), QColor(Qt::red)); // measured from the bottom
    EXPECT_EQ(image.pixelColor(9, 9), QColor(Qt::red));

    setNow(now() + 0.5);
    // Half-way through the 1 s fade the opacity is 0.5.
    EXPECT_NEAR(render(*root, QSize(10, 10)).pixelColor(5, 0).alphaF(), 0.5, 0.01);
}

TEST_F(LayerRendererTest, ImageSizeFollowsThePixelRatio) {
    auto root = Layer::create();
    root->setFrame(QRectF(0, 0, 3, 2));
    root->addSublayer(solidLayer(QRectF(0, 0, 1, 1), Qt::red));

    // The fifth argument fills the background; at ratio 2 the 3 × 2 layer becomes 6 × 4 device
    // pixels, so the red 1 × 1 layer covers device pixels 0–1.
    const QImage image = LayerRenderer::renderToImage(*root, QSize(3, 2), 2.0, now(), Qt::white);
    EXPECT_EQ(image.size(), QSize(6, 4));
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::white));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN ratio falls back to 1, giving the logical size.
    EXPECT_EQ(LayerRenderer::renderToImage(*root, QSize(3, 2), nan, now()).size(), QSize(3, 2));
    // A zero or negative size, or one as large as 100000 × 100000, gives a null image instead of a
    // drawing.
    EXPECT_TRUE(LayerRenderer::renderToImage(*root, QSize(0, 5), 1.0, now()).isNull());
    EXPECT_TRUE(LayerRenderer::renderToImage(*root, QSize(-3, 4), 1.0, now()).isNull());
    EXPECT_TRUE(LayerRenderer::renderToImage(*root, QSize(100000, 100000), 1.0, now()).isNull());
}

} // namespace
} // namespace kesh
