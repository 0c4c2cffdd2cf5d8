#pragma once

#include "davezeziv-common/presentation/DefaultImageCache.h"
#include "davezeziv-common/presentation/NumberScrollLayerImageCache.h"
#include "davezeziv-common/presentation/TextAttributes.h"
#include "platform/layers/Layer.h"
#include "platform/layers/TimingFunction.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace kesh {

class KeyedArchiver;
class KeyedUnarchiver;

// Shows a short text (a one-time code) as a row of sublayers: each decimal digit is a clipped
// window onto a strip image of the ten digits drawn twice, each other character an image of its
// own. Showing a digit moves its window's bounds origin to the digit's cell; a code change can
// turn every column through one full cycle, the columns stopping one after another from the
// left. Glyphs are drawn once per font and colours, optionally shared through an image cache.
class NumberScrollLayer : public Layer {
public:
    using DefaultImageCache = kesh::DefaultImageCache;
    using ImageBox = NumberScrollLayerImageCache::ImageBox;

    enum class AnimationDirection : int { up = 0, down = 1 };
    // None for a raw value other than 0 or 1.
    static std::optional<AnimationDirection> animationDirectionFromRawValue(int rawValue);

    static std::shared_ptr<NumberScrollLayer>
    create(std::shared_ptr<NumberScrollLayerImageCache> imageCache = nullptr);
    // A layer with the font, text colour, text, curve and duration that encode() wrote. Throws
    // ArchiveError when a value is missing its kind or out of range.
    static std::shared_ptr<NumberScrollLayer>
    createWithCoder(KeyedUnarchiver& coder,
                    std::shared_ptr<NumberScrollLayerImageCache> imageCache = nullptr);

    std::string className() const override { return "NumberScrollLayer"; }

    // The 12-point system font.
    static QFont defaultFont();

    const std::shared_ptr<NumberScrollLayerImageCache>& imageCache() const { return m_imageCache; }
    void setImageCache(std::shared_ptr<NumberScrollLayerImageCache> imageCache);

    // Shown at once: layers are rebuilt only where the kind of character changed.
    const QString& text() const { return m_text; }
    void setText(const QString& text);

    const QFont& font() const { return m_font; }
    void setFont(const QFont& font);
    const QColor& textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    void setFont(const QFont& font, const QColor& textColor);

    // The colour behind the glyphs when the layer itself has no opaque background; with it the
    // glyphs may be drawn with subpixel smoothing.
    const std::optional<QColor>& fontSmoothingBackgroundColor() const {
        return m_fontSmoothingBackgroundColor;
    }
    void setFontSmoothingBackgroundColor(std::optional<QColor> color);
    // Also redraws the glyphs when the colour changes.
    void setBackgroundColor(std::optional<QColor> color) override;

    double animationDuration() const { return m_animationDuration; }
    void setAnimationDuration(double seconds) { m_animationDuration = seconds; }
    // A fast start and a long ease-out unless set.
    const std::shared_ptr<const TimingFunction>& animationCurve() const;
    void setAnimationCurve(std::shared_ptr<const TimingFunction> curve) {
        m_animationCurve = std::move(curve);
    }
    AnimationDirection animationDirection() const { return m_animationDirection; }
    void setAnimationDirection(AnimationDirection direction) { m_animationDirection = direction; }
    int repetitions() const { return m_repetitions; }

    // The strip for the current font and colours: digits 0 to 9, twice, one cell each.
    const QImage& digitsImage();
    // One digit's cell, in device-independent pixels.
    QSizeF digitsImageIndividualDigitSize();
    // Sum of the content layers' widths by the tallest one's height.
    QSizeF boundingSize() const { return m_boundingSize; }
    // One sublayer per character of text, in order.
    const std::vector<std::shared_ptr<Layer>>& contentLayers() const { return m_contentLayers; }

    // The cache boxes this layer holds a reference on.
    const std::shared_ptr<ImageBox>& cachedDigitsImageBox() const { return m_cachedDigitsImageBox; }
    const std::vector<std::shared_ptr<ImageBox>>& cachedCharacterImageBoxes() const {
        return m_cachedCharacterImageBoxes;
    }

    void releaseCachedImages();
    static void evictGlobalImageCache();

    // Turns every digit column through ten cells to its current digit; completion runs when the
    // last column stops (at once when there is nothing to animate).
    void playScrollAnimation(std::function<void()> completion = {});

    // Writes the font, text colour, text, curve and duration under keys prefixed by className().
    void encode(KeyedArchiver& coder) const;

    // A colon between two digits, or between a digit and an upper-case letter.
    static bool needsVerticallyCenteredColonForCharacterAtIndex(qsizetype index,
                                                                const QStringList& characters);

protected:
    explicit NumberScrollLayer(std::shared_ptr<NumberScrollLayerImageCache> imageCache);

private:
    TextAttributes attributes(const QFont& font) const;
    std::optional<QColor> opaqueBackgroundColor() const;
    std::shared_ptr<ImageBox> cachedBox(const QString& key, const QFont& font) const;
    QImage createDigitsImage(const QFont& font);
    QImage createImage(const QString& nonDigit, const QFont& font);
    void configureFontAntialiasing(QPainter& painter, bool backgroundColorIsOpaque) const;
    void releaseCachedDigitsImage();
    void releaseCachedCharacterImages();

    std::shared_ptr<Layer> makeDigitWindow(qreal x);
    std::shared_ptr<Layer> makeCharacterLayer(qsizetype index, bool centered, qreal x);
    void removeContentLayer(const std::shared_ptr<Layer>& layer);
    void relayoutScrollLayers();
    void setScrollLayerContents();
    void recolorScrollLayers();

    std::shared_ptr<NumberScrollLayerImageCache> m_imageCache;
    QString m_text;
    // The user-perceived characters of m_text.
    QStringList m_characters;
    std::shared_ptr<ImageBox> m_cachedDigitsImageBox;
    std::vector<std::shared_ptr<ImageBox>> m_cachedCharacterImageBoxes;
    QColor m_textColor = Qt::black;
    QFont m_font;
    double m_animationDuration = 1.0;
    mutable std::shared_ptr<const TimingFunction> m_animationCurve;
    AnimationDirection m_animationDirection = AnimationDirection::up;
    QImage m_digitsImage;
    int m_repetitions = 2;
    std::vector<std::shared_ptr<Layer>> m_contentLayers;
    QSizeF m_boundingSize{0.0, 0.0};
    std::optional<QColor> m_fontSmoothingBackgroundColor;
};

} // namespace kesh
