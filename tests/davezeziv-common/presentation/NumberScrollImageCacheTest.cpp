/*
 * Tests the image caching behind NumberScrollLayer: AcquireRelinquishBox counting, CacheKey
 * equality and hashing, and DefaultImageCache replacement and eviction. It also checks the
 * geometry of the digits strip and character images, that layers with the same look share one
 * cached strip, and that any change to how glyphs look releases a layer's images. Eviction removes
 * only boxes whose count has fallen to zero, and waitForPendingEvictions is called before counting
 * entries.
 */
#include "davezeziv-common/presentation/AcquireRelinquishBox.h"
#include "davezeziv-common/presentation/CacheKey.h"
#include "davezeziv-common/presentation/DefaultImageCache.h"
#include "davezeziv-common/presentation/NumberScrollLayer.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <cmath>
#include <gtest/gtest.h>

using namespace kesh;

namespace {

// Every test builds the same font, so cache keys built in different places compare equal.
QFont testFont() {
    return QFont(QStringLiteral("DejaVu Sans"), 12);
}

// The device-pixel rectangle of a logical one in an image.
QImage logicalCopy(const QImage& image, const QRectF& rect) {
    // Scales a logical rectangle by the image's device pixel ratio: at ratio 2, (0, 10, 8, 10)
    // becomes (0, 20, 16, 20).
    const qreal ratio = image.devicePixelRatio();
    return image.copy(QRectF(rect.topLeft() * ratio, rect.size() * ratio).toRect());
}

// True as soon as any pixel has non-zero alpha.
bool hasInk(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// The count starts at 1 for the creator, acquire adds one and relinquish subtracts one with no
// floor: 1, 2, then -1 after three relinquishes.
TEST(AcquireRelinquishBoxTest, CountStartsWithTheCreatorAndMayGoNegative) {
    AcquireRelinquishBox<QString> box(QStringLiteral("value"));
    EXPECT_EQ(box.acquireCount(), 1);
    EXPECT_EQ(box.acquire(), QStringLiteral("value"));
    EXPECT_EQ(box.acquireCount(), 2);
    box.relinquish();
    box.relinquish();
    box.relinquish();
    EXPECT_EQ(box.acquireCount(), -1);
}

TEST(CacheKeyTest, EveryFieldTakesPartInEquality) {
    const CacheKey base{QStringLiteral("NumberScrollLayer.digits"), testFont(), Qt::black,
                        std::nullopt, std::nullopt};
    // Five copies, each differing from base in exactly one field.
    std::vector<CacheKey> variants(5, base);
    variants[0].key = QStringLiteral("NumberScrollLayer.characters.:");
    variants[1].font.setPointSize(13);
    variants[2].color = Qt::red;
    variants[3].backgroundColor = QColor(Qt::white);
    variants[4].fontSmoothingBackgroundColor = QColor(Qt::white);
    const std::hash<CacheKey> hash;
    EXPECT_EQ(hash(base), hash(CacheKey(base)));
    for (const CacheKey& variant : variants) {
        EXPECT_FALSE(variant == base);
    }
    CacheKey white = base;
    white.backgroundColor = QColor(Qt::white);
    // Two keys built separately with the same background compare and hash equal, so lookups do not
    // depend on identity.
    EXPECT_TRUE(white == variants[3]);
    EXPECT_EQ(hash(white), hash(variants[3]));
    CacheKey gray = white;
    gray.backgroundColor = QColor(Qt::gray);
    EXPECT_FALSE(gray == white);
}

TEST(DefaultImageCacheTest, SetImageReplacesAndEvictionDropsOnlyUnheldBoxes) {
    DefaultImageCache cache;
    const QString key = QStringLiteral("T.digits");
    // An empty cache answers a lookup with nullptr.
    EXPECT_EQ(cache.imageBox(key, testFont(), Qt::black, std::nullopt, std::nullopt), nullptr);

    QImage first(1, 1, QImage::Format_ARGB32_Premultiplied);
    // The returned box starts at count 1, held by the caller.
    auto firstBox = cache.setImage(first, key, testFont(), Qt::black, std::nullopt, std::nullopt);
    EXPECT_EQ(cache.imageBox(key, testFont(), Qt::black, std::nullopt, std::nullopt), firstBox);
    EXPECT_EQ(firstBox->acquireCount(), 1);

    // Storing under the same key replaces the entry with a new box rather than updating the old
    // one.
    auto secondBox = cache.setImage(QImage(2, 2, QImage::Format_ARGB32_Premultiplied), key,
                                    testFont(), Qt::black, std::nullopt, std::nullopt);
    EXPECT_NE(secondBox, firstBox);
    EXPECT_EQ(cache.imageBox(key, testFont(), Qt::black, std::nullopt, std::nullopt), secondBox);
    auto otherBox = cache.setImage(first, key, testFont(), Qt::red, std::nullopt, std::nullopt);
    // Two entries: black (replaced, so still one) and red.
    EXPECT_EQ(cache.count(), 2u);

    // Drops red's count to 0 so eviction removes it, while black's box is still held at 1 and
    // stays.
    otherBox->relinquish();
    cache.evict();
    cache.waitForPendingEvictions();
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.imageBox(key, testFont(), Qt::red, std::nullopt, std::nullopt), nullptr);
    EXPECT_EQ(cache.imageBox(key, testFont(), Qt::black, std::nullopt, std::nullopt), secondBox);
}

TEST(DigitsImageTest, StripHoldsTwentyCellsOfTheRoundedUpLargestDigit) {
    auto layer = NumberScrollLayer::create();
    layer->setFont(testFont());
    const QFontMetricsF metrics(layer->font());
    qreal width = 0.0;
    qreal height = 0.0;
    for (char digit = '0'; digit <= '9'; ++digit) {
        const QSizeF size = metrics.size(Qt::TextSingleLine, QString(QLatin1Char(digit)));
        width = std::max(width, size.width());
        height = std::max(height, size.height());
    }
    // Each cell is the largest digit extent rounded up, e.g. 7.6 wide becomes 8.
    const QSizeF cell(std::ceil(width), std::ceil(height));
    EXPECT_EQ(layer->digitsImageIndividualDigitSize(), cell);

    const QImage& strip = layer->digitsImage();
    // The strip is drawn at the screen's ratio, but never below 1.
    EXPECT_EQ(strip.devicePixelRatio(), std::max<qreal>(1.0, qGuiApp->devicePixelRatio()));
    // Twenty cells stacked vertically: the digits 0 to 9 drawn twice.
    EXPECT_EQ(strip.deviceIndependentSize(), QSizeF(cell.width(), 20 * cell.height()));

    // Both copies hold the same ten digits, each in its own cell, in order.
    const auto cellImage = [&](int row) {
        // Row r starts at y = r times the cell height.
        return logicalCopy(strip, QRectF(0, row * cell.height(), cell.width(), cell.height()));
    };
    for (int digit = 0; digit < 10; ++digit) {
        SCOPED_TRACE(digit);
        EXPECT_TRUE(hasInk(cellImage(digit)));
        EXPECT_EQ(cellImage(digit), cellImage(digit + 10));
        // Checks that neighbouring digits differ, so the rows are not all one glyph.
        EXPECT_NE(cellImage(digit), cellImage((digit + 1) % 10));
    }
    // Nothing spills outside the strip's cells: a digit drawn at the wrong height would be
    // clipped, so "8" (ink top to bottom) must show the same in both copies.
    EXPECT_EQ(cellImage(8), cellImage(18));
}

TEST(DigitsImageTest, CharacterImagesAreCellTallAndAsWideAsTheRoundedUpGlyph) {
    auto layer = NumberScrollLayer::create();
    layer->setFont(testFont());
    layer->setText(QStringLiteral("1-2"));
    const QSizeF cell = layer->digitsImageIndividualDigitSize();
    // For "1-2" the second content layer is the dash.
    const auto& dash = layer->contentLayers().at(1);
    const qreal dashWidth =
        std::ceil(QFontMetricsF(layer->font()).horizontalAdvance(QStringLiteral("-")));
    EXPECT_EQ(dash->contents().deviceIndependentSize(), QSizeF(dashWidth, cell.height()));
    // The dash sits right after the first digit's cell.
    EXPECT_EQ(dash->frame(), QRectF(cell.width(), 0, dashWidth, cell.height()));
    // Vertically centred: the dash's ink lies in the middle third of the cell.
    const QImage& image = dash->contents();
    const qreal ratio = image.devicePixelRatio();
    EXPECT_FALSE(hasInk(logicalCopy(image, QRectF(0, 0, dashWidth, cell.height() / 3))));
    EXPECT_TRUE(
        hasInk(logicalCopy(image, QRectF(0, cell.height() / 3, dashWidth, cell.height() / 3))));
    EXPECT_FALSE(hasInk(logicalCopy(
        image, QRectF(0, 2 * cell.height() / 3, dashWidth, cell.height() / 3 - 1 / ratio))));
}

TEST(DigitsImageTest, LayersWithTheSameLookShareOneStripUntilBothRelease) {
    auto cache = std::make_shared<DefaultImageCache>();
    auto first = NumberScrollLayer::create(cache);
    auto second = NumberScrollLayer::create(cache);
    for (const auto& layer : {first, second}) {
        layer->setFont(testFont());
        layer->setText(QStringLiteral("12 34"));
    }
    ASSERT_NE(first->cachedDigitsImageBox(), nullptr);
    EXPECT_EQ(first->cachedDigitsImageBox(), second->cachedDigitsImageBox());
    // Each layer holds one acquire of the shared strip.
    EXPECT_EQ(first->cachedDigitsImageBox()->acquireCount(), 2);
    EXPECT_EQ(first->digitsImage().cacheKey(), second->digitsImage().cacheKey());
    EXPECT_EQ(cache->count(), 2u); // the strip and the space

    const auto strip = first->cachedDigitsImageBox();
    // Releasing one layer leaves the strip at count 1, so eviction keeps both entries.
    first->releaseCachedImages();
    cache->evict();
    cache->waitForPendingEvictions();
    EXPECT_EQ(cache->count(), 2u);
    EXPECT_EQ(strip->acquireCount(), 1);

    second->releaseCachedImages();
    cache->evict();
    cache->waitForPendingEvictions();
    // Once both layers release, eviction empties the cache.
    EXPECT_EQ(cache->count(), 0u);
}

TEST(DigitsImageTest, OnlyAnOpaqueBackgroundIsDrawnAndKeyed) {
    auto cache = std::make_shared<DefaultImageCache>();
    auto plain = NumberScrollLayer::create(cache);
    auto translucent = NumberScrollLayer::create(cache);
    auto opaque = NumberScrollLayer::create(cache);
    // Alpha 254 already counts as translucent.
    translucent->setBackgroundColor(QColor(255, 0, 0, 254));
    opaque->setBackgroundColor(QColor(255, 0, 0));
    for (const auto& layer : {plain, translucent, opaque}) {
        layer->setFont(testFont());
        layer->setText(QStringLiteral("7"));
    }
    // A translucent background is neither drawn nor keyed, so it shares the plain layer's strip
    // and leaves its pixels transparent.
    EXPECT_EQ(translucent->cachedDigitsImageBox(), plain->cachedDigitsImageBox());
    EXPECT_EQ(qAlpha(translucent->digitsImage().pixel(0, 0)), 0);
    EXPECT_NE(opaque->cachedDigitsImageBox(), plain->cachedDigitsImageBox());
    // An opaque background gets its own strip, filled with that colour.
    EXPECT_EQ(QColor(opaque->digitsImage().pixel(0, 0)), QColor(255, 0, 0));
    // The translucent colour stays on the layer.
    EXPECT_EQ(translucent->backgroundColor(), QColor(255, 0, 0, 254));
}

TEST(DigitsImageTest, ChangingWhatTheGlyphsLookLikeReleasesTheLayersImages) {
    struct Change {
        const char* name;
        std::function<void(NumberScrollLayer&)> apply;
    };
    const std::vector<Change> changes{
        {"font",
         [](NumberScrollLayer& layer) {
             layer.setFont(QFont("DejaVu Sans Mono", 14));
         }},
        {"text colour",
         [](NumberScrollLayer& layer) {
             layer.setTextColor(Qt::blue);
         }},
        {"font and colour",
         [](NumberScrollLayer& layer) {
             layer.setFont(layer.font(), QColor(Qt::blue));
         }},
        {"smoothing background",
         [](NumberScrollLayer& layer) {
             layer.setFontSmoothingBackgroundColor(Qt::white);
         }},
        {"background",
         [](NumberScrollLayer& layer) {
             layer.setBackgroundColor(Qt::white);
         }},
        {"background set through the base layer",
         [](NumberScrollLayer& layer) {
             // Setting the colour through the base Layer must release the images just as the
             // subclass setter does.
             static_cast<Layer&>(layer).setBackgroundColor(Qt::white);
         }},
        {"image cache",
         [](NumberScrollLayer& layer) {
             // Removing the cache also releases the images taken from it.
             layer.setImageCache(nullptr);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        auto cache = std::make_shared<DefaultImageCache>();
        auto layer = NumberScrollLayer::create(cache);
        layer->setFont(testFont());
        layer->setText(QStringLiteral("1:2"));
        // Holding the boxes keeps them alive after the layer releases them, so their counts can
        // still be read.
        const auto strip = layer->cachedDigitsImageBox();
        const auto colon = layer->cachedCharacterImageBoxes().at(0);
        change.apply(*layer);
        // Each change must give up both the strip and the colon image, leaving neither held.
        EXPECT_EQ(strip->acquireCount(), 0);
        EXPECT_EQ(colon->acquireCount(), 0);
    }
}
