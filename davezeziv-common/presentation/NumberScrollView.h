#pragma once

#include "davezeziv-common/presentation/NumberScrollLayer.h"
#include "platform/layers/LayerView.h"

#include <functional>
#include <memory>

namespace kesh {

// A widget showing a one-time code with scrolling digits. Its root layer is a NumberScrollLayer;
// the properties below are the layer's. Its size hint is the laid-out size of the text, and
// layouts are asked to re-measure only when that size changes.
class NumberScrollView : public LayerView {
public:
    // Where the layer gets its glyph images from.
    class ImageCachePolicy {
    public:
        enum class Kind { custom, never, global };

        static ImageCachePolicy custom(std::shared_ptr<NumberScrollLayerImageCache> cache) {
            return ImageCachePolicy(Kind::custom, std::move(cache));
        }
        static ImageCachePolicy never() { return ImageCachePolicy(Kind::never, nullptr); }
        static ImageCachePolicy global() { return ImageCachePolicy(Kind::global, nullptr); }

        Kind kind() const { return m_kind; }
        // The cache of a custom policy.
        const std::shared_ptr<NumberScrollLayerImageCache>& cache() const { return m_cache; }

    private:
        ImageCachePolicy(Kind kind, std::shared_ptr<NumberScrollLayerImageCache> cache)
            : m_kind(kind)
            , m_cache(std::move(cache)) {}

        Kind m_kind;
        std::shared_ptr<NumberScrollLayerImageCache> m_cache;
    };

    explicit NumberScrollView(QWidget* parent = nullptr);
    ~NumberScrollView() override;

    const std::shared_ptr<NumberScrollLayer>& scrollLayer() const { return m_scrollLayer; }

    const QString& text() const { return m_scrollLayer->text(); }
    void setText(const QString& text);
    // Shows text at once; animated, the digit columns turn as well, and completion runs when
    // they stop. Not animated, completion runs before this returns.
    void setText(const QString& text, bool animated, std::function<void()> completion = {});

    const QFont& font() const { return m_scrollLayer->font(); }
    void setFont(const QFont& font);
    void setFont(const QFont& font, const QColor& textColor);
    const QColor& textColor() const { return m_scrollLayer->textColor(); }
    void setTextColor(const QColor& color);

    double animationDuration() const { return m_scrollLayer->animationDuration(); }
    void setAnimationDuration(double seconds) { m_scrollLayer->setAnimationDuration(seconds); }
    const std::shared_ptr<const TimingFunction>& animationCurve() const {
        return m_scrollLayer->animationCurve();
    }
    void setAnimationCurve(std::shared_ptr<const TimingFunction> curve) {
        m_scrollLayer->setAnimationCurve(std::move(curve));
    }
    NumberScrollLayer::AnimationDirection animationDirection() const {
        return m_scrollLayer->animationDirection();
    }
    void setAnimationDirection(NumberScrollLayer::AnimationDirection direction) {
        m_scrollLayer->setAnimationDirection(direction);
    }

    const ImageCachePolicy& imageCachePolicy() const { return m_imageCachePolicy; }
    void setImageCachePolicy(ImageCachePolicy policy);

    // A translucent colour is kept but the glyphs are drawn as over no background.
    std::optional<QColor> backgroundColor() const { return m_scrollLayer->backgroundColor(); }
    void setBackgroundColor(std::optional<QColor> color);
    std::optional<QColor> fontSmoothingBackgroundColor() const {
        return m_scrollLayer->fontSmoothingBackgroundColor();
    }
    void setFontSmoothingBackgroundColor(std::optional<QColor> color);

    // The layer's bounding size.
    QSizeF intrinsicContentSize() const { return m_scrollLayer->boundingSize(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void configureImageCache();
    // Runs change, then tells layouts to re-measure if the laid-out size changed.
    void changingBoundingSize(const std::function<void()>& change);

    std::shared_ptr<NumberScrollLayer> m_scrollLayer;
    ImageCachePolicy m_imageCachePolicy = ImageCachePolicy::never();
};

} // namespace kesh
