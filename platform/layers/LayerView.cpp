/*
 * Hosts a layer tree in a widget and repaints it through LayerRenderer. Every change to the tree
 * calls layerDidChange, which schedules a paint and starts the display link if anything animates.
 * On each display-link tick, ended animations are processed and another paint is queued. The link
 * stops once the tree has no animations left.
 */
#include "platform/layers/LayerView.h"

#include "platform/layers/DisplayLink.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/Transaction.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

namespace kesh {

LayerView::LayerView(std::shared_ptr<Layer> rootLayer, QWidget* parent)
    : QWidget(parent)
    , m_layer(rootLayer ? std::move(rootLayer) : Layer::create())
    , m_displayLink(std::make_unique<DisplayLink>()) {
    // Gives the root the widget's current rectangle before the first paint.
    m_layer->setFrame(QRectF(rect()));
    m_displayLink->setCallback([this] {
        // Processing animation ends may delete this widget, so the QPointer detects that before
        // members are touched.
        const QPointer<LayerView> alive(this);
        Transaction::processAnimationEnds(MediaClock::now());
        if (!alive) {
            return; // a completion closed the view
        }
        update();
        // Stopping here halts the per-frame ticks; the next change that adds an animation restarts
        // them.
        if (!m_layer->hasAnimations(true)) {
            m_displayLink->stop();
        }
    });
    m_layer->setChangeObserver([this] { layerDidChange(); });
    // Starts the link at once if the given root already has animations.
    layerDidChange();
}

LayerView::~LayerView() {
    // The layer is shared and can outlive the view, so the observer that captures this is cleared.
    m_layer->setChangeObserver({});
}

void LayerView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The root's frame is this widget's rectangle, so its corner is the painter's origin.
    LayerRenderer::render(painter, *m_layer, MediaClock::now());
}

void LayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_layer->setFrame(QRectF(rect()));
}

void LayerView::layerDidChange() {
    update();
    if (m_layer->hasAnimations(true)) {
        m_displayLink->start();
    }
}

} // namespace kesh
