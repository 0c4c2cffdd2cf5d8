/*
 * Tests how the static code view measures its text, when it asks for a new layout, and how it
 * draws. Digits take equal cells as wide as the widest digit, rounded up to a whole pixel, while
 * any other character takes its own advance, also rounded up. Expected sizes are worked out here
 * with QFontMetricsF rather than through the view, and one test compares the view with the
 * animated scroll layer for the same font and text. Drawing is checked by rendering into a
 * transparent image and scanning columns for any pixel with non-zero alpha.
 */
#include "widget/StaticCodeView.h"

#include "davezeziv-common/presentation/NumberScrollLayer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace kesh {
namespace {

QFont testFont() {
    QFont font("DejaVu Sans");
    // A pixel size rather than a point size, so the metrics do not vary with screen DPI.
    font.setPixelSize(20);
    return font;
}

// The digit cell measured here independently of the view.
QSizeF expectedDigitCell(const QFont& font) {
    // The cell width is the largest advance among the ASCII digits 0 to 9 and the height is the
    // font's line height, each rounded up. For example, advances of 11.1 and 11.4 give a width of
    // 12.
    const QFontMetricsF metrics(font);
    qreal width = 0;
    for (const QChar digit : QStringLiteral("0123456789")) {
        width = std::max(width, metrics.horizontalAdvance(digit));
    }
    return {std::ceil(width), std::ceil(metrics.height())};
}

qreal roundedUpWidth(const QFont& font, const QString& text) {
    // Expected width of a non-digit run: its advance rounded up to a whole pixel.
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

QImage rendered(StaticCodeView& view, QSize size = {}) {
    // An invalid size means the size hint is used. The image starts transparent, so only drawn
    // pixels carry alpha.
    view.resize(size.isValid() ? size : view.sizeHint());
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Which columns hold any ink.
std::vector<bool> inkColumns(const QImage& image, int from, int to) {
    // One entry per column from `from` up to but not including `to`. A column counts as inked if
    // any pixel in it has alpha above zero.
    std::vector<bool> columns;
    for (int x = from; x < to; ++x) {
        bool ink = false;
        for (int y = 0; y < image.height(); ++y) {
            ink = ink || qAlpha(image.pixel(x, y)) > 0;
        }
        columns.push_back(ink);
    }
    return columns;
}

// Counts the LayoutRequest events reaching the watched object and never consumes them.
class LayoutRequestCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) {
            ++count;
        }
        return false;
    }
};

TEST(StaticCodeViewTest, MeasuresDigitsInEqualCellsAndOtherCharactersByTheirOwnWidth) {
    const QFont font = testFont();
    const QSizeF cell = expectedDigitCell(font);
    StaticCodeView view;
    view.setFont(font);

    EXPECT_EQ(view.individualDigitSize(), cell);
    // With no text there is no width, but the height is still one line.
    EXPECT_EQ(view.boundingSize(), QSizeF(0, cell.height()));

    struct Case {
        QString text;
        qreal width;
    };
    // The cases expect only the ASCII digits 0 to 9 to get cells. The Arabic-Indic digit U+0663 is
    // measured by its own advance, like any other character.
    const Case cases[] = {
        {"123 456", 6 * cell.width() + roundedUpWidth(font, " ")},
        {"12345678", 8 * cell.width()},
        {"12:34", 4 * cell.width() + roundedUpWidth(font, ":")},
        // One user-perceived character, not a digit.
        {QString::fromUtf8("1\u20E3"), roundedUpWidth(font, QString::fromUtf8("1\u20E3"))},
        {QString::fromUtf8("\u0663"), roundedUpWidth(font, QString::fromUtf8("\u0663"))},
        {"", 0},
    };
    for (const Case& c : cases) {
        view.setText(c.text);
        EXPECT_EQ(view.boundingSize(), QSizeF(c.width, cell.height())) << c.text.toStdString();
        // The size reported to layouts must match the measured size exactly.
        EXPECT_EQ(view.intrinsicContentSize(), view.boundingSize());
    }
}

TEST(StaticCodeViewTest, LinesUpWithTheAnimatedView) {
    // Three pixel sizes with three texts, so any difference in rounding between the two
    // implementations would show at some size.
    for (const int pixelSize : {13, 20, 31}) {
        QFont font = testFont();
        font.setPixelSize(pixelSize);
        for (const QString text : {"123 456", "12:34", "1234 5678"}) {
            StaticCodeView view;
            view.setFont(font);
            view.setText(text);
            const auto layer = NumberScrollLayer::create();
            layer->setFont(font);
            layer->setText(text);
            EXPECT_EQ(view.boundingSize(), layer->boundingSize()) << text.toStdString();
        }
    }
}

TEST(StaticCodeViewTest, ANewFontRemeasures) {
    StaticCodeView view;
    // The text is set before the font, so the font change alone has to trigger the new
    // measurement. 40 px doubles the test font.
    view.setText("123456");
    QFont font = testFont();
    view.setFont(font);
    EXPECT_EQ(view.boundingSize().width(), 6 * expectedDigitCell(font).width());
    font.setPixelSize(40);
    view.setFont(font);
    EXPECT_EQ(view.boundingSize(),
              QSizeF(6 * expectedDigitCell(font).width(), expectedDigitCell(font).height()));
}

// Only a change in size may post a LayoutRequest. Text of the same shape and a new colour leave
// the count at 0, while one more digit posts exactly one request.
TEST(StaticCodeViewTest, AsksForANewLayoutOnlyWhenItsSizeChanges) {
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    auto* view = new StaticCodeView;
    layout->addWidget(view);
    view->setFont(testFont());
    view->setText("123 456");
    // Hidden widgets tell no layout.
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.show();
    QCoreApplication::processEvents();

    // Installed after the first show and event pass, so the initial layout is not counted.
    LayoutRequestCounter counter;
    host.installEventFilter(&counter);
    const QSize size = view->sizeHint();

    view->setText("987 654");
    view->setTextColor(Qt::red);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(view->sizeHint(), size);

    view->setText("987 6543");
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.count, 1);
    EXPECT_GT(view->sizeHint().width(), size.width());
}

// Renders "8:8" and checks four things: both eights have identical ink columns, the left eight's
// margins differ by at most one pixel, the colon's own cell has ink, and every fully opaque pixel
// is the text colour.
TEST(StaticCodeViewTest, DrawsEachGlyphCentredInItsCellInTheTextColour) {
    StaticCodeView view;
    view.setFont(testFont());
    // The casts lose nothing, because cell widths are already rounded up to whole pixels.
    const int cell = static_cast<int>(view.individualDigitSize().width());
    const int colon = static_cast<int>(roundedUpWidth(testFont(), ":"));

    // With no text, a 40 × 40 render has no ink in any column.
    const std::vector<bool> empty = inkColumns(rendered(view, QSize(40, 40)), 0, 40);
    EXPECT_EQ(std::find(empty.begin(), empty.end(), true), empty.end());

    view.setText("8:8");
    view.setTextColor(Qt::blue);
    const QImage image = rendered(view);
    ASSERT_EQ(image.width(), 2 * cell + colon);

    // Cells start at whole pixels, so the two eights are drawn alike, one cell and a colon apart.
    const std::vector<bool> first = inkColumns(image, 0, cell);
    EXPECT_EQ(first, inkColumns(image, cell + colon, 2 * cell + colon));
    // Centred: about as much room on either side.
    const auto left = std::find(first.begin(), first.end(), true) - first.begin();
    const auto right = std::find(first.rbegin(), first.rend(), true) - first.rbegin();
    EXPECT_LE(std::abs(left - right), 1);
    // The colon sits in its own cell.
    const std::vector<bool> middle = inkColumns(image, cell, cell + colon);
    EXPECT_NE(std::find(middle.begin(), middle.end(), true), middle.end());

    // Anti-aliased edges have partial alpha and are skipped. Every fully opaque pixel must be
    // exactly blue, and at least one must exist.
    int blue = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 255) {
                EXPECT_EQ(pixel, QColor(Qt::blue));
                ++blue;
            }
        }
    }
    EXPECT_GT(blue, 0);
}

} // namespace
} // namespace kesh
