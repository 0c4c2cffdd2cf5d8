#pragma once

#include "platform/layers/Layer.h"

#include <QPainterPath>

namespace kesh {

// A layer that strokes and fills a path given in its own coordinates. strokeStart and strokeEnd
// (fractions of the path's length, animatable) limit the stroke to a part of the path.
class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> create();
    std::string className() const override { return "ShapeLayer"; }

    const QPainterPath& path() const { return m_path; }
    void setPath(QPainterPath path);
    // None draws no stroke (the default is black); fill: none draws no fill (the default).
    const std::optional<QColor>& strokeColor() const { return m_strokeColor; }
    void setStrokeColor(std::optional<QColor> color);
    const std::optional<QColor>& fillColor() const { return m_fillColor; }
    void setFillColor(std::optional<QColor> color);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);
    Qt::PenJoinStyle lineJoin() const { return m_lineJoin; }
    void setLineJoin(Qt::PenJoinStyle join);
    Qt::PenCapStyle lineCap() const { return m_lineCap; }
    void setLineCap(Qt::PenCapStyle cap);
    double strokeStart() const { return m_strokeStart; }
    void setStrokeStart(double start);
    double strokeEnd() const { return m_strokeEnd; }
    void setStrokeEnd(double end);

    void drawContents(QPainter& painter, double mediaTime) const override;

protected:
    ShapeLayer() = default;
    std::optional<double> ownModelValue(std::string_view keyPath) const override;

private:
    QPainterPath m_path;
    std::optional<QColor> m_strokeColor = QColor(Qt::black);
    std::optional<QColor> m_fillColor;
    double m_lineWidth = 1.0;
    Qt::PenJoinStyle m_lineJoin = Qt::MiterJoin;
    Qt::PenCapStyle m_lineCap = Qt::FlatCap;
    double m_strokeStart = 0.0;
    double m_strokeEnd = 1.0;
};

} // namespace kesh
