#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

class QPainter;

namespace kesh {

class Layer;

// Draws a layer tree as it shows at a media time: model values with running animations on top.
namespace LayerRenderer {

// The painter's origin is where the root's superlayer origin would be.
void render(QPainter& painter, const Layer& root, double mediaTime);
// The tree on an image of size (in device-independent pixels) at a device pixel ratio.
QImage renderToImage(const Layer& root, const QSize& size, qreal devicePixelRatio, double mediaTime,
                     const QColor& background = Qt::transparent);

} // namespace LayerRenderer

} // namespace kesh
