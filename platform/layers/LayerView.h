#pragma once

#include "platform/layers/Layer.h"

#include <QWidget>
#include <memory>

namespace kesh {

class DisplayLink;

// A widget whose content is a layer tree. The root layer's frame follows the widget's rectangle.
// It repaints when the tree changes, and at every display refresh only while an animation runs.
class LayerView : public QWidget {
public:
    explicit LayerView(std::shared_ptr<Layer> rootLayer = Layer::create(),
                       QWidget* parent = nullptr);
    ~LayerView() override;

    const std::shared_ptr<Layer>& layer() const { return m_layer; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layerDidChange();

    std::shared_ptr<Layer> m_layer;
    std::unique_ptr<DisplayLink> m_displayLink;
};

} // namespace kesh
