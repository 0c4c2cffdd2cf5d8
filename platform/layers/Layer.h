#pragma once

#include "platform/layers/Animation.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace kesh {

// A rectangle of content in a tree: a background colour, an image, sublayers, and animations of
// its numeric properties. Coordinates grow downward. The frame places the layer in its
// superlayer (frame = (position, bounds size)); the bounds origin says which point of the layer's
// own coordinates shows at its top-left corner, so sublayers are drawn shifted by minus that
// origin (a clipped window onto a tall image scrolls by changing it). Contents fill the bounds'
// size and do not move with the origin. Main thread only.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> create();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // The name caches and archives use for this kind of layer.
    virtual std::string className() const { return "Layer"; }

    QRectF frame() const { return {m_position, m_bounds.size()}; }
    void setFrame(const QRectF& frame);
    QPointF position() const { return m_position; }
    void setPosition(const QPointF& position);
    QRectF bounds() const { return m_bounds; }
    void setBounds(const QRectF& bounds);

    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks);
    const std::optional<QColor>& backgroundColor() const { return m_backgroundColor; }
    // Layers whose drawn pixels depend on their background redraw them.
    virtual void setBackgroundColor(std::optional<QColor> color);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    // Sublayer frames measured from the bottom edge instead of the top.
    bool isGeometryFlipped() const { return m_geometryFlipped; }
    void setGeometryFlipped(bool flipped);
    // "transform.translation.x": a horizontal shift of the whole layer as drawn.
    double translationX() const { return m_translationX; }
    void setTranslationX(double dx);
    // Drawn scaled into the bounds' size; a null image draws nothing.
    const QImage& contents() const { return m_contents; }
    void setContents(QImage image);

    // Values callers attach to a layer by name; an absent key reads as an invalid QVariant.
    QVariant value(const QString& key) const;
    void setValue(const QString& key, QVariant value);

    Layer* superlayer() const { return m_superlayer; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return m_sublayers; }
    // Moves layer here from any other superlayer, on top of the others.
    void addSublayer(std::shared_ptr<Layer> layer);
    void removeFromSuperlayer();

    // Starts animation (its begin time set to now when 0) under key, ending any animation
    // already there; it belongs to the innermost open transaction.
    void addAnimation(std::shared_ptr<Animation> animation, const std::string& key);
    std::shared_ptr<const Animation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    // Whether this layer, or with deep any layer below it, has an animation.
    bool hasAnimations(bool deep = false) const;

    // The model value of a numeric key path (see Animation), and what is shown at mediaTime.
    // Unknown key paths read 0.
    double modelValue(std::string_view keyPath) const;
    double presentationValue(std::string_view keyPath, double mediaTime) const;

    // Draws this layer's own content (background and contents; subclasses add theirs) into its
    // bounds' size, the painter at the layer's top-left corner. Sublayers are drawn by the
    // renderer.
    virtual void drawContents(QPainter& painter, double mediaTime) const;

    // Set on a root layer: called after any change of the tree below it (property, sublayer or
    // animation), so that a view can repaint.
    void setChangeObserver(std::function<void()> observer);

protected:
    Layer();
    // Notifies the root's observer.
    void didChange();
    // Subclasses' numeric key paths: none when keyPath is not theirs.
    virtual std::optional<double> ownModelValue(std::string_view keyPath) const;

private:
    struct RunningAnimation;
    friend class Transaction;

    // Removes the animation and counts it as gone for its transaction; callers notify.
    void endAnimation(std::map<std::string, RunningAnimation>::iterator running);
    // Ends the animations that have run their course by mediaTime, then notifies once.
    void endFinishedAnimations(double mediaTime);
    // Media time at which the first of this layer's animations ends (−inf: one already has).
    double earliestAnimationEnd() const;
    bool isAncestorOf(const Layer& layer) const;

    QPointF m_position;
    QRectF m_bounds;
    bool m_masksToBounds = false;
    std::optional<QColor> m_backgroundColor;
    double m_opacity = 1.0;
    bool m_hidden = false;
    bool m_geometryFlipped = false;
    double m_translationX = 0.0;
    QImage m_contents;
    std::map<QString, QVariant> m_values;
    Layer* m_superlayer = nullptr;
    std::vector<std::shared_ptr<Layer>> m_sublayers;
    std::map<std::string, RunningAnimation> m_animations;
    std::function<void()> m_changeObserver;
};

} // namespace kesh
