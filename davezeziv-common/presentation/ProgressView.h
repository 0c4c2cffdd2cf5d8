#pragma once

#include "platform/layers/LayerView.h"

#include <QColor>
#include <QPainterPath>
#include <QSizeF>
#include <memory>
#include <optional>

namespace kesh {

class ShapeLayer;

// A thin horizontal bar showing a fraction as a stroked line along its top edge. Forward, the
// visible part grows from the left edge; backward, it is anchored at the right edge. The shape
// layer that draws it is the view's root layer. Main thread only.
class ProgressView : public LayerView {
public:
    enum class Direction { forward = 0, backward = 1 };

    // The width reported by intrinsicContentSize: the bar has no natural width.
    static constexpr double noIntrinsicMetric = -1.0;

    explicit ProgressView(QWidget* parent = nullptr);
    ~ProgressView() override;

    ShapeLayer& progressLayer() const { return *m_progressLayer; }
    // One horizontal line along the top of the layer's bounds, inset by half the stroke so that
    // the stroke stays inside them.
    QPainterPath path() const;

    // None draws red.
    const std::optional<QColor>& tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<QColor> color);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);

    double progress() const { return m_progress; }
    void setProgress(double progress);
    double doubleValue() const { return m_progress; }
    void setDoubleValue(double value) { setProgress(value); }
    Direction direction() const { return m_direction; }
    void setDirection(Direction direction);
    // The layer kit has no implicit animations, so an animated change applies at once as well;
    // the flag only says whether the change may animate.
    void setProgress(double progress, Direction direction, bool animated);
    void setProgress(double progress, bool animated);

    bool indicatorHidden() const { return m_indicatorHidden; }
    virtual void setIndicatorHidden(bool hidden);

    // Width noIntrinsicMetric, height the line width.
    QSizeF intrinsicContentSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ProgressView(std::shared_ptr<ShapeLayer> layer, QWidget* parent);

    void configureTintColor();
    void configureLineWidth();
    void configureProgress();

    std::shared_ptr<ShapeLayer> m_progressLayer;
    std::optional<QColor> m_tintColor;
    double m_lineWidth = 1.0;
    double m_progress = 0.0;
    Direction m_direction = Direction::forward;
    bool m_indicatorHidden = false;
};

} // namespace kesh
