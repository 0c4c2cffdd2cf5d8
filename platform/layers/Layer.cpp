/*
 * Keeps a layer's model properties, its sublayer tree and its running animations, and answers
 * presentation values by running each animation of a key path over the model value. Setters ignore
 * unchanged input, and the numeric ones also ignore non-finite or NaN input; any other change
 * calls didChange, which walks up to the root and calls the root's change observer. Each animation
 * is kept under its key together with the transaction group that was current when it was added.
 * Adding, replacing and ending animations are reported to Transaction.
 */
#include "platform/layers/Layer.h"

#include "platform/layers/MediaClock.h"
#include "platform/layers/Transaction.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kesh {

struct Layer::RunningAnimation {
    std::shared_ptr<Animation> animation;
    // The transaction group that was current at addAnimation; it is reported to Transaction when
    // the animation ends.
    std::shared_ptr<TransactionGroup> transaction;
    // Animations of one key path apply in the order they were added.
    std::uint64_t order = 0;
};

namespace {

// One counter shared by every layer, so order ranks animations by when they were added, whatever
// their layer or key.
std::uint64_t nextAnimationOrder() {
    static std::uint64_t counter = 0;
    return ++counter;
}

bool finite(const QPointF& point) {
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

bool finite(const QRectF& rect) {
    return finite(rect.topLeft()) && std::isfinite(rect.width()) && std::isfinite(rect.height());
}

} // namespace

std::shared_ptr<Layer> Layer::create() {
    return std::shared_ptr<Layer>(new Layer());
}

Layer::Layer() = default;

Layer::~Layer() {
    // Sublayers that are still held elsewhere become roots.
    for (const auto& sublayer : m_sublayers) {
        sublayer->m_superlayer = nullptr;
    }
    // The layer is going away, so each animation is reported stopped without being erased from the
    // map.
    if (!m_animations.empty()) {
        Transaction::layerStoppedAnimating(*this);
        for (const auto& [key, running] : m_animations) {
            Transaction::animationStopped(running.transaction);
        }
    }
}

void Layer::setFrame(const QRectF& frame) {
    if (!finite(frame)) {
        return;
    }
    // The frame's top-left becomes the position and its size the bounds size; the bounds origin is
    // kept. Example: frame (10, 20, −4, 6) normalizes to (6, 20, 4, 6), so the position becomes
    // (6, 20) and the size 4×6.
    const QRectF normalized = frame.normalized();
    const QRectF bounds(m_bounds.topLeft(), normalized.size());
    if (normalized.topLeft() == m_position && bounds == m_bounds) {
        return;
    }
    m_position = normalized.topLeft();
    m_bounds = bounds;
    didChange();
}

void Layer::setPosition(const QPointF& position) {
    if (!finite(position) || position == m_position) {
        return;
    }
    m_position = position;
    didChange();
}

void Layer::setBounds(const QRectF& bounds) {
    if (!finite(bounds)) {
        return;
    }
    // A negative size shows nothing; the origin keeps its meaning.
    const QRectF clamped(bounds.topLeft(),
                         QSizeF(std::max(bounds.width(), 0.0), std::max(bounds.height(), 0.0)));
    if (clamped == m_bounds) {
        return;
    }
    m_bounds = clamped;
    didChange();
}

void Layer::setMasksToBounds(bool masks) {
    if (masks == m_masksToBounds) {
        return;
    }
    m_masksToBounds = masks;
    didChange();
}

void Layer::setBackgroundColor(std::optional<QColor> color) {
    if (color == m_backgroundColor) {
        return;
    }
    m_backgroundColor = std::move(color);
    didChange();
}

void Layer::setOpacity(double opacity) {
    if (std::isnan(opacity)) {
        return;
    }
    // Example: 1.5 becomes 1 and −0.2 becomes 0. NaN is dropped before this step because
    // std::clamp would pass it through.
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == m_opacity) {
        return;
    }
    m_opacity = opacity;
    didChange();
}

void Layer::setHidden(bool hidden) {
    if (hidden == m_hidden) {
        return;
    }
    m_hidden = hidden;
    didChange();
}

void Layer::setGeometryFlipped(bool flipped) {
    if (flipped == m_geometryFlipped) {
        return;
    }
    m_geometryFlipped = flipped;
    didChange();
}

void Layer::setTranslationX(double dx) {
    if (!std::isfinite(dx) || dx == m_translationX) {
        return;
    }
    m_translationX = dx;
    didChange();
}

void Layer::setContents(QImage image) {
    // Compares pixels only when the images do not already share their data.
    if (image == m_contents) {
        return;
    }
    m_contents = std::move(image);
    didChange();
}

QVariant Layer::value(const QString& key) const {
    const auto found = m_values.find(key);
    return found == m_values.end() ? QVariant() : found->second;
}

void Layer::setValue(const QString& key, QVariant value) {
    const auto found = m_values.find(key);
    // An invalid QVariant removes the key.
    if (!value.isValid()) {
        if (found == m_values.end()) {
            return;
        }
        m_values.erase(found);
    } else if (found == m_values.end()) {
        m_values.emplace(key, std::move(value));
    } else if (found->second == value && found->second.metaType() == value.metaType()) {
        return;
    } else {
        found->second = std::move(value);
    }
    didChange();
}

bool Layer::isAncestorOf(const Layer& layer) const {
    // Walks up from layer, so a layer is not its own ancestor.
    for (const Layer* above = layer.m_superlayer; above; above = above->m_superlayer) {
        if (above == this) {
            return true;
        }
    }
    return false;
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    // A layer cannot hold itself or one of its ancestors: the tree would become a cycle.
    if (!layer || layer.get() == this || layer->isAncestorOf(*this)) {
        return;
    }
    // The layer is taken out of its old parent first; adding it again to the same parent moves it
    // to the end.
    Layer* previous = layer->m_superlayer;
    if (previous) {
        auto& siblings = previous->m_sublayers;
        // Relies on the old parent listing the layer, which addSublayer and removeFromSuperlayer
        // keep true.
        siblings.erase(std::find(siblings.begin(), siblings.end(), layer));
    }
    layer->m_superlayer = this;
    m_sublayers.push_back(std::move(layer));
    // A different old parent is notified as well, because it lost a sublayer.
    if (previous && previous != this) {
        previous->didChange();
    }
    didChange();
}

void Layer::removeFromSuperlayer() {
    Layer* superlayer = m_superlayer;
    if (!superlayer) {
        return;
    }
    auto& siblings = superlayer->m_sublayers;
    const auto found = std::find_if(siblings.begin(), siblings.end(),
                                    [this](const auto& sibling) { return sibling.get() == this; });
    // Held until the end: dropping the last reference may destroy this layer.
    std::shared_ptr<Layer> self;
    if (found != siblings.end()) {
        self = std::move(*found);
        siblings.erase(found);
    }
    // The former parent's tree is notified; this layer is now a root of its own.
    m_superlayer = nullptr;
    superlayer->didChange();
}

void Layer::addAnimation(std::shared_ptr<Animation> animation, const std::string& key) {
    if (!animation) {
        return;
    }
    if (animation->beginTime() == 0.0) {
        animation->setBeginTime(MediaClock::now());
    }
    // A key holds one animation, so the previous one is ended and reported stopped before the new
    // one starts.
    if (const auto replaced = m_animations.find(key); replaced != m_animations.end()) {
        endAnimation(replaced);
    }
    const auto transaction = Transaction::currentGroup();
    // The end is minus infinity for an animation that is over from the start (a duration that is
    // not positive and finite, or a begin time that is not finite), and otherwise begin plus
    // duration: begin 2.0 and duration 0.25 give 2.25.
    const double end = animation->hasEnded(-std::numeric_limits<double>::infinity())
                           ? -std::numeric_limits<double>::infinity()
                           : animation->beginTime() + animation->duration();
    m_animations.emplace(key,
                         RunningAnimation{std::move(animation), transaction, nextAnimationOrder()});
    Transaction::animationStarted(transaction, *this, end);
    didChange();
}

std::shared_ptr<const Animation> Layer::animationForKey(const std::string& key) const {
    const auto found = m_animations.find(key);
    return found == m_animations.end() ? nullptr : found->second.animation;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    keys.reserve(m_animations.size());
    for (const auto& [key, running] : m_animations) {
        keys.push_back(key);
    }
    return keys;
}

void Layer::removeAnimationForKey(const std::string& key) {
    const auto found = m_animations.find(key);
    if (found == m_animations.end()) {
        return;
    }
    endAnimation(found);
    didChange();
}

void Layer::removeAllAnimations() {
    if (m_animations.empty()) {
        return;
    }
    // Ended one at a time, so layerStoppedAnimating is reported once, when the map becomes empty.
    while (!m_animations.empty()) {
        endAnimation(m_animations.begin());
    }
    didChange();
}

bool Layer::hasAnimations(bool deep) const {
    if (!m_animations.empty()) {
        return true;
    }
    // With deep set, sublayers are searched recursively.
    return deep && std::any_of(m_sublayers.begin(), m_sublayers.end(),
                               [](const auto& sublayer) { return sublayer->hasAnimations(true); });
}

void Layer::endAnimation(std::map<std::string, RunningAnimation>::iterator running) {
    // Moved out before the erase, because the erase destroys the entry that holds it.
    const auto transaction = std::move(running->second.transaction);
    m_animations.erase(running);
    // For the last animation, layerStoppedAnimating is reported before animationStopped.
    if (m_animations.empty()) {
        Transaction::layerStoppedAnimating(*this);
    }
    Transaction::animationStopped(transaction);
}

void Layer::endFinishedAnimations(double mediaTime) {
    // Collected first because endAnimation erases from the map being walked; sorting by order ends
    // them in the order they were added.
    std::vector<std::pair<std::uint64_t, std::string>> finished;
    for (const auto& [key, running] : m_animations) {
        if (running.animation->hasEnded(mediaTime)) {
            finished.emplace_back(running.order, key);
        }
    }
    if (finished.empty()) {
        return;
    }
    std::sort(finished.begin(), finished.end());
    for (const auto& [order, key] : finished) {
        endAnimation(m_animations.find(key));
    }
    didChange();
}

// Minus infinity when any animation is over from the start, plus infinity when there are none, and
// otherwise the smallest begin plus duration.
double Layer::earliestAnimationEnd() const {
    double earliest = std::numeric_limits<double>::infinity();
    for (const auto& [key, running] : m_animations) {
        const Animation& animation = *running.animation;
        if (animation.hasEnded(-std::numeric_limits<double>::infinity())) {
            return -std::numeric_limits<double>::infinity();
        }
        earliest = std::min(earliest, animation.beginTime() + animation.duration());
    }
    return earliest;
}

double Layer::modelValue(std::string_view keyPath) const {
    if (keyPath == "bounds.origin.x") {
        return m_bounds.x();
    }
    if (keyPath == "bounds.origin.y") {
        return m_bounds.y();
    }
    if (keyPath == "position.x") {
        return m_position.x();
    }
    if (keyPath == "position.y") {
        return m_position.y();
    }
    if (keyPath == "opacity") {
        return m_opacity;
    }
    if (keyPath == "transform.translation.x") {
        return m_translationX;
    }
    // Key paths not listed here come from ownModelValue, and 0 when it has none.
    return ownModelValue(keyPath).value_or(0.0);
}

// The matching animations apply in the order they were added, each over the result of the one
// before; those outside their running time are skipped. Example: model 10, an additive animation
// showing an offset of 5, then a basic animation to 30 with no from value: the first gives 15, and
// the second interpolates from 15.
double Layer::presentationValue(std::string_view keyPath, double mediaTime) const {
    double value = modelValue(keyPath);
    std::vector<const RunningAnimation*> matching;
    for (const auto& [key, running] : m_animations) {
        if (running.animation->keyPath() == keyPath) {
            matching.push_back(&running);
        }
    }
    std::sort(matching.begin(), matching.end(),
              [](const auto* a, const auto* b) { return a->order < b->order; });
    for (const RunningAnimation* running : matching) {
        if (const auto shown = running->animation->valueAt(mediaTime, value)) {
            value = *shown;
        }
    }
    return value;
}

void Layer::drawContents(QPainter& painter, double /*mediaTime*/) const {
    // Draws in the layer's own coordinates, from (0, 0) over the bounds size; the bounds origin,
    // the position and mediaTime play no part here.
    const QRectF area(QPointF(0, 0), m_bounds.size());
    if (area.isEmpty()) {
        return;
    }
    if (m_backgroundColor) {
        painter.fillRect(area, *m_backgroundColor);
    }
    if (!m_contents.isNull()) {
        painter.drawImage(area, m_contents);
    }
}

void Layer::setChangeObserver(std::function<void()> observer) {
    m_changeObserver = std::move(observer);
}

void Layer::didChange() {
    // Only the root's observer is called, so one observer on the root hears of changes anywhere in
    // its tree.
    const Layer* root = this;
    while (root->m_superlayer) {
        root = root->m_superlayer;
    }
    // A copy: the observer may replace itself.
    if (const auto observer = root->m_changeObserver) {
        observer();
    }
}

// A plain layer has no key paths of its own.
std::optional<double> Layer::ownModelValue(std::string_view /*keyPath*/) const {
    return std::nullopt;
}

} // namespace kesh
