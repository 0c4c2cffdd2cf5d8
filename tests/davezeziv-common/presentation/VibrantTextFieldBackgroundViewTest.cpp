#include "davezeziv-common/presentation/VibrantTextFieldBackgroundView.h"

#include <QImage>
#include <QPalette>
#include <gtest/gtest.h>

namespace kesh {
namespace {

TEST(VibrantTextFieldBackgroundViewTest, FillsATranslucentRoundedFieldWithAFaintBorder) {
    VibrantTextFieldBackgroundView view;
    QPalette palette = view.palette();
    palette.setColor(QPalette::Text, Qt::black);
    view.setPalette(palette);
    view.resize(40, 20);
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());

    // Inside: white level 0.8 at a quarter alpha.
    const QColor inside = image.pixelColor(20, 10);
    EXPECT_NEAR(inside.alphaF(), 0.25, 0.01);
    EXPECT_NEAR(inside.redF(), 0.8, 0.02);
    EXPECT_EQ(inside.red(), inside.blue());

    // The border: black at about a quarter alpha over the fill, darker and more opaque.
    const QColor edge = image.pixelColor(20, 0);
    EXPECT_GT(edge.alphaF(), inside.alphaF());
    EXPECT_LT(edge.redF(), inside.redF());

    // The rounded corner leaves the very corner nearly empty.
    EXPECT_LT(image.pixelColor(0, 0).alphaF(), edge.alphaF());
}

} // namespace
} // namespace kesh
