/*
 * ShapeLayer's setters store a value and notify only when it actually changes. drawContents paints
 * the base background and contents, fills the path, then strokes the part of it between the
 * presentation values of strokeStart and strokeEnd.
 */
#include "platform/layers/ShapeLayer.h"

#include "platform/layers/TrimmedPath.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace kesh {

std::shared_ptr<ShapeLayer> ShapeLayer::create() {
    return std::shared_ptr<ShapeLayer>(new ShapeLayer());
}

void ShapeLayer::setPath(QPainterPath path) {
    // Equal values return early, so repeated sets trigger no repaint.
    if (path == m_path) {
        return;
    }
    m_path = std::move(path);
    didChange();
}

void ShapeLayer::setStrokeColor(std::optional<QColor> color) {
    if (color == m_strokeColor) {
        return;
    }
    m_strokeColor = std::move(color);
    didChange();
}

void ShapeLayer::setFillColor(std::optional<QColor> color) {
    if (color == m_fillColor) {
        return;
    }
    m_fillColor = std::move(color);
    didChange();
}

void ShapeLayer::setLineWidth(double width) {
    if (!std::isfinite(width)) {
        return;
    }
    width = std::max(width, 0.0);
    if (width == m_lineWidth) {
        return;
    }
    m_lineWidth = width;
    didChange();
}

void ShapeLayer::setLineJoin(Qt::PenJoinStyle join) {
    if (join == m_lineJoin) {
        return;
    }
    m_lineJoin = join;
    didChange();
}

void ShapeLayer::setLineCap(Qt::PenCapStyle cap) {
    if (cap == m_lineCap) {
        return;
    }
    m_lineCap = cap;
    didChange();
}

void ShapeLayer::setStrokeStart(double start) {
    // Only NaN is rejected. Values outside [0, 1] are stored as given and clamped when drawn.
    if (std::isnan(start) || start == m_strokeStart) {
        return;
    }
    m_strokeStart = start;
    didChange();
}

void ShapeLayer::setStrokeEnd(double end) {
    if (std::isnan(end) || end == m_strokeEnd) {
        return;
    }
    m_strokeEnd = end;
    didChange();
}

std::optional<double> ShapeLayer::ownModelValue(std::string_view keyPath) const {
    if (keyPath == "strokeStart") {
        return m_strokeStart;
    }
    if (keyPath == "strokeEnd") {
        return m_strokeEnd;
    }
    return std::nullopt;
}

void ShapeLayer::drawContents(QPainter& painter, double mediaTime) const {
    // The base draws first, so the fill and stroke sit on top of the background and contents.
    Layer::drawContents(painter, mediaTime);
    if (m_path.isEmpty()) {
        return;
    }
    if (m_fillColor) {
        painter.fillPath(m_path, *m_fillColor);
    }
    // Qt would draw a zero width as a one-pixel hairline; here it strokes nothing.
    if (!m_strokeColor || !(m_lineWidth > 0.0)) {
        return;
    }
    // Out-of-range values are clamped: a start of -0.2 and an end of 1.5 become 0 and 1, which
    // draws the whole path.
    const double start = std::clamp(presentationValue("strokeStart", mediaTime), 0.0, 1.0);
    const double end = std::clamp(presentationValue("strokeEnd", mediaTime), 0.0, 1.0);
    // A start at or past the end (for example 0.6 and 0.4) leaves nothing to stroke.
    if (std::isnan(start) || std::isnan(end) || !(start < end)) {
        return;
    }
    QPen pen(*m_strokeColor, m_lineWidth, Qt::SolidLine, m_lineCap, m_lineJoin);
    // The platform's miter limit of 10 counts the whole miter in line widths; Qt counts from the
    // join point.
    pen.setMiterLimit(5.0);
    // The full range strokes the original path and skips trimming.
    painter.strokePath(start == 0.0 && end == 1.0 ? m_path : trimmedPath(m_path, start, end), pen);
}

} // namespace kesh
