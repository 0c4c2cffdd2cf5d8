#pragma once

#include "davezeziv-common/presentation/AcquireRelinquishBox.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <memory>
#include <optional>

namespace kesh {

// Where number scroll layers share their glyph images. An entry is identified by the five parts
// of a CacheKey; the layers count their references on the boxes themselves.
class NumberScrollLayerImageCache {
public:
    using ImageBox = AcquireRelinquishBox<QImage>;

    virtual ~NumberScrollLayerImageCache() = default;

    // The stored box, if any, without acquiring it.
    virtual std::shared_ptr<ImageBox>
    imageBox(const QString& key, const QFont& font, const QColor& color,
             const std::optional<QColor>& backgroundColor,
             const std::optional<QColor>& fontSmoothingBackgroundColor) = 0;
    // Stores a new box (count 1, the caller's reference) in place of any box under the same key.
    virtual std::shared_ptr<ImageBox>
    setImage(const QImage& image, const QString& key, const QFont& font, const QColor& color,
             const std::optional<QColor>& backgroundColor,
             const std::optional<QColor>& fontSmoothingBackgroundColor) = 0;
    // Drops every box whose count is below 1.
    virtual void evict() = 0;

protected:
    NumberScrollLayerImageCache() = default;
    NumberScrollLayerImageCache(const NumberScrollLayerImageCache&) = default;
    NumberScrollLayerImageCache& operator=(const NumberScrollLayerImageCache&) = default;
};

} // namespace kesh
