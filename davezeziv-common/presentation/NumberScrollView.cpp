/*
 * A widget whose backing layer is a NumberScrollLayer, forwarding text, font, colour and
 * background changes to it. Changes that can resize the glyph row run through
 * changingBoundingSize, which compares the layer's bounding size before and after and asks the
 * layout to recompute only when it moved. The image cache the layer draws from follows the view's
 * policy, applied at construction and again whenever the policy changes.
 */
#include "davezeziv-common/presentation/NumberScrollView.h"

#include "platform/layers/Transaction.h"

#include <cmath>

namespace kesh {

NumberScrollView::NumberScrollView(QWidget* parent)
    : LayerView(NumberScrollLayer::create(), parent)
    , m_scrollLayer(std::static_pointer_cast<NumberScrollLayer>(layer())) {
    configureImageCache();
}

NumberScrollView::~NumberScrollView() = default;

void NumberScrollView::setText(const QString& text) {
    changingBoundingSize([&] { m_scrollLayer->setText(text); });
}

void NumberScrollView::setText(const QString& text, bool animated,
                               std::function<void()> completion) {
    // The text is set first and shown at once; the animation then turns each digit column through
    // a cycle onto it.
    setText(text);
    if (animated) {
        m_scrollLayer->playScrollAnimation(std::move(completion));
    } else if (completion) {
        // Without animation the completion runs synchronously, before this call returns.
        completion();
    }
}

void NumberScrollView::setFont(const QFont& font) {
    changingBoundingSize([&] { m_scrollLayer->setFont(font); });
}

void NumberScrollView::setFont(const QFont& font, const QColor& textColor) {
    changingBoundingSize([&] {
        Transaction::Scope transaction(true);
        m_scrollLayer->setFont(font, textColor);
    });
}

void NumberScrollView::setTextColor(const QColor& color) {
    Transaction::Scope transaction(true);
    m_scrollLayer->setTextColor(color);
}

void NumberScrollView::setImageCachePolicy(ImageCachePolicy policy) {
    m_imageCachePolicy = std::move(policy);
    configureImageCache();
}

void NumberScrollView::setBackgroundColor(std::optional<QColor> color) {
    m_scrollLayer->setBackgroundColor(std::move(color));
}

void NumberScrollView::setFontSmoothingBackgroundColor(std::optional<QColor> color) {
    m_scrollLayer->setFontSmoothingBackgroundColor(std::move(color));
}

QSize NumberScrollView::sizeHint() const {
    const QSizeF size = intrinsicContentSize();
    // Rounds up, so a content size of 41.2 by 14.5 becomes 42 by 15 and no glyph is cut off.
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

QSize NumberScrollView::minimumSizeHint() const {
    // The minimum equals the preferred size, so layouts do not shrink the view below its text.
    return sizeHint();
}

void NumberScrollView::configureImageCache() {
    switch (m_imageCachePolicy.kind()) {
    case ImageCachePolicy::Kind::custom:
        m_scrollLayer->setImageCache(m_imageCachePolicy.cache());
        break;
    case ImageCachePolicy::Kind::never:
        // With no cache the layer keeps its glyph images to itself instead of sharing them.
        m_scrollLayer->setImageCache(nullptr);
        break;
    case ImageCachePolicy::Kind::global:
        m_scrollLayer->setImageCache(globalImageCache());
        break;
    }
}

void NumberScrollView::changingBoundingSize(const std::function<void()>& change) {
    const QSizeF before = m_scrollLayer->boundingSize();
    change();
    // Geometry is invalidated only on a real size change, so recolouring or same-width text leaves
    // layout alone.
    if (m_scrollLayer->boundingSize() != before) {
        updateGeometry();
    }
}

} // namespace kesh
