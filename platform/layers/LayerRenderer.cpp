/*
 * Paints a layer tree recursively with QPainter at one media time. Every numeric property goes
 * through shown, which takes the presentation value and falls back to the model value. renderLayer
 * draws a layer's own contents, then its sublayers in vector order, so later sublayers paint over
 * earlier ones. renderToImage sizes and fills an image and passes it to render.
 */
#include "platform/layers/LayerRenderer.h"

#include "platform/layers/Layer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kesh {
namespace {

// Device pixels of the largest image renderToImage makes (a quarter gigabyte).
constexpr qint64 kMaxImagePixels = qint64(8192) * 8192;

// A non-finite presentation value falls back to the model value, so a bad animated value never
// reaches the painter.
double shown(const Layer& layer, const char* keyPath, double mediaTime) {
    const double value = layer.presentationValue(keyPath, mediaTime);
    return std::isfinite(value) ? value : layer.modelValue(keyPath);
}

// topLeft: the layer's top-left corner in the painter's current coordinates.
void renderLayer(QPainter& painter, const Layer& layer, const QPointF& topLeft, double mediaTime) {
    if (layer.isHidden()) {
        return;
    }
    // Clamping and then testing !(opacity > 0) skips zero, negative and NaN opacity, along with
    // the whole subtree.
    const double opacity = std::clamp(shown(layer, "opacity", mediaTime), 0.0, 1.0);
    if (!(opacity > 0.0)) {
        return;
    }
    // save/restore keeps this layer's shift, opacity and clip to its own subtree; sublayers
    // inherit them.
    painter.save();
    painter.translate(topLeft + QPointF(shown(layer, "transform.translation.x", mediaTime), 0.0));
    // Opacity multiplies down the tree: 0.5 inside 0.5 paints at 0.25.
    painter.setOpacity(painter.opacity() * opacity);
    const QSizeF size = layer.bounds().size();
    if (layer.masksToBounds()) {
        painter.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
    }
    layer.drawContents(painter, mediaTime);

    // Sublayers shift by minus the bounds origin: an origin y of 40 draws a sublayer at position y
    // 50 at y 10.
    const QPointF origin(shown(layer, "bounds.origin.x", mediaTime),
                         shown(layer, "bounds.origin.y", mediaTime));
    for (const auto& sublayer : layer.sublayers()) {
        const QPointF position(shown(*sublayer, "position.x", mediaTime),
                               shown(*sublayer, "position.y", mediaTime));
        QPointF corner = position - origin;
        if (layer.isGeometryFlipped()) {
            // y grows upward from the bottom edge: the frame's far edge is its top.
            corner.setY(size.height() + origin.y() - position.y() - sublayer->bounds().height());
        }
        renderLayer(painter, *sublayer, corner, mediaTime);
    }
    painter.restore();
}

} // namespace

namespace LayerRenderer {

void render(QPainter& painter, const Layer& root, double mediaTime) {
    renderLayer(painter, root,
                QPointF(shown(root, "position.x", mediaTime), shown(root, "position.y", mediaTime)),
                mediaTime);
}

QImage renderToImage(const Layer& root, const QSize& size, qreal devicePixelRatio, double mediaTime,
                     const QColor& background) {
    // A NaN, infinite, zero or negative ratio falls back to 1.
    if (!std::isfinite(devicePixelRatio) || !(devicePixelRatio > 0.0)) {
        devicePixelRatio = 1.0;
    }
    if (size.isEmpty()) {
        return {};
    }
    // Rounds up to whole device pixels: 101 at ratio 1.5 is 151.5, so 152.
    const double width = std::ceil(size.width() * devicePixelRatio);
    const double height = std::ceil(size.height() * devicePixelRatio);
    // The product is taken in doubles so that it cannot overflow int. For example, 10000 × 10000
    // at ratio 1 is 1e8, which is over the cap, so the result is empty.
    if (width * height > double(kMaxImagePixels)) {
        return {};
    }
    QImage image(static_cast<int>(width), static_cast<int>(height),
                 QImage::Format_ARGB32_Premultiplied);
    // QImage can still fail to allocate; that case also returns an empty image.
    if (image.isNull()) {
        return {};
    }
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    render(painter, root, mediaTime);
    painter.end();
    return image;
}

} // namespace LayerRenderer

} // namespace kesh
