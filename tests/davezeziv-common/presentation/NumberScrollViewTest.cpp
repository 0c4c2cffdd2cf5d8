/*
 * Checks NumberScrollView as a widget wrapping a NumberScrollLayer. Its size hint follows the
 * layer's bounding size, and it asks its layout to re-measure only when that size changes. setText
 * runs its completion at once or when the turn ends, the view's properties pass through to the
 * layer, and switching image cache policy releases images held under the old policy. A
 * LayoutRequestCounter on the window counts the re-measure requests.
 */
#include "davezeziv-common/presentation/NumberScrollView.h"

#include "platform/layers/MediaClock.h"
#include "platform/layers/Transaction.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QObject>
#include <QWidget>
#include <gtest/gtest.h>

using namespace kesh;

namespace {

QFont testFont() {
    return QFont(QStringLiteral("DejaVu Sans"), 12);
}

// Counts the re-measure requests a layout receives from its widgets.
class LayoutRequestCounter : public QObject {
public:
    int count = 0;

protected:
    // Only counts, passing every event on so that layout still takes place.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

TEST(NumberScrollViewTest, IntrinsicSizeFollowsTheLaidOutTextOnlyWhenItChanges) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* view = new NumberScrollView;
    layout->addWidget(view);
    // With no text, both hints are zero.
    EXPECT_EQ(view->sizeHint(), QSize(0, 0));
    EXPECT_EQ(view->intrinsicContentSize(), QSizeF(0, 0));
    view->setFont(testFont());
    window.show();
    QApplication::processEvents();

    LayoutRequestCounter counter;
    window.installEventFilter(&counter);
    // The first text grows the view from zero, so at least one request must arrive.
    view->setText(QStringLiteral("123 456"));
    QApplication::processEvents();
    EXPECT_GT(counter.count, 0);
    const QSize size = view->sizeHint();
    EXPECT_EQ(QSizeF(size), view->scrollLayer()->boundingSize());

    counter.count = 0;
    // The same count of digits and spaces keeps the width, so no request is sent.
    view->setText(QStringLiteral("654 321"));
    QApplication::processEvents();
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(view->sizeHint(), size);

    // One more digit widens the layer, which sends a request and grows the hint.
    view->setText(QStringLiteral("654 3210"));
    QApplication::processEvents();
    EXPECT_GT(counter.count, 0);
    EXPECT_GT(view->sizeHint().width(), size.width());
    // The minimum equals the hint, so a layout cannot squeeze the text.
    EXPECT_EQ(view->minimumSizeHint(), view->sizeHint());
}

TEST(NumberScrollViewTest, CompletionRunsAtOnceWithoutAnimationAndWhenTheTurnEnds) {
    double now = 50.0;
    MediaClock::setSource([&] { return now; });
    NumberScrollView view;
    view.setFont(testFont());

    bool completed = false;
    // Without animation, the completion runs inside setText.
    view.setText(QStringLiteral("123"), false, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_FALSE(view.scrollLayer()->hasAnimations(true));

    completed = false;
    view.setText(QStringLiteral("456"), true, [&] { completed = true; });
    EXPECT_FALSE(completed);
    EXPECT_TRUE(view.scrollLayer()->hasAnimations(true));
    // The third column scrolling up to '6' has a model y of 6 + 10 = 16 cell heights.
    EXPECT_EQ(view.scrollLayer()->contentLayers()[2]->bounds().y(),
              16 * view.scrollLayer()->digitsImageIndividualDigitSize().height());
    // The completion waits until the clock passes the duration and ends are processed.
    now += view.animationDuration();
    Transaction::processAnimationEnds(now);
    EXPECT_TRUE(completed);
    MediaClock::setSource({});
}

// Defaults: never-cache policy, a 12 point default font, black text, a 1 s duration and the up
// direction.
TEST(NumberScrollViewTest, PropertiesAreTheLayers) {
    NumberScrollView view;
    EXPECT_EQ(view.layer(), view.scrollLayer());
    EXPECT_EQ(view.imageCachePolicy().kind(), NumberScrollView::ImageCachePolicy::Kind::never);
    EXPECT_EQ(view.scrollLayer()->imageCache(), nullptr);
    EXPECT_EQ(view.font(), NumberScrollLayer::defaultFont());
    EXPECT_EQ(view.font().pointSizeF(), 12.0);
    EXPECT_EQ(view.textColor(), QColor(Qt::black));
    EXPECT_EQ(view.animationDuration(), 1.0);
    EXPECT_EQ(view.animationDirection(), NumberScrollLayer::AnimationDirection::up);

    view.setFont(testFont(), Qt::darkGreen);
    EXPECT_EQ(view.scrollLayer()->font(), testFont());
    EXPECT_EQ(view.scrollLayer()->textColor(), QColor(Qt::darkGreen));
    view.setAnimationDirection(NumberScrollLayer::AnimationDirection::down);
    EXPECT_EQ(view.scrollLayer()->animationDirection(),
              NumberScrollLayer::AnimationDirection::down);

    // A translucent background stays on the layer; the glyphs are drawn as over none.
    view.setBackgroundColor(QColor(0, 0, 255, 100));
    view.setText(QStringLiteral("1"));
    EXPECT_EQ(view.backgroundColor(), QColor(0, 0, 255, 100));
    EXPECT_EQ(qAlpha(view.scrollLayer()->digitsImage().pixel(0, 0)), 0);
    view.setFontSmoothingBackgroundColor(Qt::white);
    EXPECT_EQ(view.scrollLayer()->fontSmoothingBackgroundColor(), QColor(Qt::white));
}

// The custom cache's strip box is acquired once. Switching to the global policy releases it and
// clears the box until the next layout.
TEST(NumberScrollViewTest, ChangingThePolicyReleasesTheImagesOfTheOldOne) {
    auto custom = std::make_shared<DefaultImageCache>();
    NumberScrollView view;
    view.setFont(testFont());
    view.setImageCachePolicy(NumberScrollView::ImageCachePolicy::custom(custom));
    EXPECT_EQ(view.scrollLayer()->imageCache(), custom);
    view.setText(QStringLiteral("12 34"));
    const auto strip = view.scrollLayer()->cachedDigitsImageBox();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->acquireCount(), 1);

    view.setImageCachePolicy(NumberScrollView::ImageCachePolicy::global());
    EXPECT_EQ(view.scrollLayer()->imageCache(), globalImageCache());
    EXPECT_EQ(strip->acquireCount(), 0);
    EXPECT_EQ(view.scrollLayer()->cachedDigitsImageBox(), nullptr);

    // The next layout takes shared images.
    view.setText(QStringLiteral("12:34"));
    const auto shared = view.scrollLayer()->cachedDigitsImageBox();
    ASSERT_NE(shared, nullptr);
    EXPECT_NE(shared, strip);
    // The global cache returns the same box for the same name, font and colour.
    EXPECT_EQ(globalImageCache()->imageBox(QStringLiteral("NumberScrollLayer.digits"), view.font(),
                                           view.textColor(), std::nullopt, std::nullopt),
              shared);

    view.setImageCachePolicy(NumberScrollView::ImageCachePolicy::never());
    EXPECT_EQ(view.scrollLayer()->imageCache(), nullptr);
    // The never policy releases the global box.
    EXPECT_LT(shared->acquireCount(), 1);
    NumberScrollLayer::evictGlobalImageCache();
    globalImageCache()->waitForPendingEvictions();
    // After a global eviction nothing is left, so nothing else still holds an image.
    EXPECT_EQ(globalImageCache()->count(), 0u);
}
