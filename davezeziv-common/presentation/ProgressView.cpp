/*
 * Draws the bar with one shape layer that is both the widget's root layer and its drawing. The
 * constructor fits the layer to the widget, strokes a line along its top edge, then applies
 * colour, width and progress. Resizes and width changes rebuild that line from the layer's bounds.
 * Progress and direction only move the stroke's start and end along it, so the path never holds
 * the fraction.
 */
#include "davezeziv-common/presentation/ProgressView.h"

#include "platform/layers/ShapeLayer.h"
#include "platform/layers/Transaction.h"

#include <QSizePolicy>
#include <cmath>
#include <utility>

namespace kesh {

// The layer is created here so that the private constructor can hand the same object to LayerView
// and also keep it.
ProgressView::ProgressView(QWidget* parent)
    : ProgressView(ShapeLayer::create(), parent) {}

ProgressView::ProgressView(std::shared_ptr<ShapeLayer> layer, QWidget* parent)
    : LayerView(layer, parent)
    , m_progressLayer(std::move(layer)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The frame is set before the path because path() reads the layer's bounds.
    m_progressLayer->setFrame(QRectF(rect()));
    m_progressLayer->setPath(path());
    configureTintColor();
    m_progressLayer->setLineWidth(m_lineWidth);
    // Layouts take the height from the size hints, which follow the line width.
    updateGeometry();
    configureProgress();
}

ProgressView::~ProgressView() = default;

QPainterPath ProgressView::path() const {
    const QRectF bounds = m_progressLayer->bounds();
    // Example: a 2-wide line with bounds top 0 runs at y 1, so its stroke covers 0 to 2.
    const double y = bounds.top() + m_lineWidth * 0.5;
    QPainterPath line;
    line.moveTo(bounds.left(), y);
    line.lineTo(bounds.right(), y);
    return line;
}

void ProgressView::setTintColor(std::optional<QColor> color) {
    m_tintColor = std::move(color);
    configureTintColor();
}

void ProgressView::setLineWidth(double width) {
    m_lineWidth = width;
    configureLineWidth();
}

void ProgressView::setProgress(double progress) {
    m_progress = progress;
    configureProgress();
}

void ProgressView::setDirection(Direction direction) {
    m_direction = direction;
    configureProgress();
}

void ProgressView::setProgress(double progress, Direction direction, bool animated) {
    m_progress = progress;
    m_direction = direction;
    if (animated) {
        configureProgress();
    } else {
        const Transaction::Scope withoutActions(true);
        configureProgress();
    }
}

void ProgressView::setProgress(double progress, bool animated) {
    setProgress(progress, m_direction, animated);
}

void ProgressView::setIndicatorHidden(bool hidden) {
    m_indicatorHidden = hidden;
    // Only the layer is hidden; the widget keeps its place in the layout.
    m_progressLayer->setHidden(hidden);
}

QSizeF ProgressView::intrinsicContentSize() const {
    return {noIntrinsicMetric, m_lineWidth};
}

QSize ProgressView::sizeHint() const {
    // A width of -1 leaves the width to the layout; the height rounds up, so a 1.5 line asks for
    // 2.
    return {-1, static_cast<int>(std::ceil(m_lineWidth))};
}

QSize ProgressView::minimumSizeHint() const {
    return {0, static_cast<int>(std::ceil(m_lineWidth))};
}

void ProgressView::resizeEvent(QResizeEvent* event) {
    LayerView::resizeEvent(event);
    m_progressLayer->setFrame(QRectF(rect()));
    // The path is rebuilt after the frame because its ends and height come from the new bounds.
    m_progressLayer->setPath(path());
}

void ProgressView::configureTintColor() {
    m_progressLayer->setStrokeColor(m_tintColor.value_or(QColor(Qt::red)));
}

void ProgressView::configureLineWidth() {
    m_progressLayer->setLineWidth(m_lineWidth);
    m_progressLayer->setPath(path());
    updateGeometry();
}

void ProgressView::configureProgress() {
    switch (m_direction) {
    case Direction::forward:
        m_progressLayer->setStrokeStart(0.0);
        m_progressLayer->setStrokeEnd(m_progress);
        break;
    case Direction::backward:
        m_progressLayer->setStrokeEnd(1.0);
        // Example: progress 0.25 backward strokes from 0.75 to 1, which is the right quarter.
        m_progressLayer->setStrokeStart(1.0 - m_progress);
        break;
    }
}

} // namespace kesh
