/*
 * Exercises the Layer model: how frame, position and bounds relate, how unusable geometry is
 * refused or put in order, change notifications to the root, moving sublayers between superlayers
 * with cycles refused, named values, and how animations stack into presentation values. The
 * fixture's root carries a change observer that counts calls, and changesFrom measures how many of
 * those one action causes. Every layer reached through the root's sublayers reports to that
 * observer.
 */
#include "platform/layers/Layer.h"

#include "platform/layers/BasicAnimation.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/Transaction.h"
#include "tests/platform/layers/SteppedClockTest.h"

#include <QPainter>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace kesh {
namespace {

class LayerTest : public test::SteppedClockTest {
protected:
    void SetUp() override {
        SteppedClockTest::SetUp();
        // Installed after the base SetUp, so each test starts counting from zero with the stepped
        // clock already in place.
        m_root->setChangeObserver([this] { ++m_changes; });
    }

    // How many change notifications the root got from running change.
    int changesFrom(const std::function<void()>& change) {
        const int before = m_changes;
        change();
        return m_changes - before;
    }

    // Created when the fixture is built; one test resets it to check what sublayers see when their
    // superlayer goes away.
    std::shared_ptr<Layer> m_root = Layer::create();
    int m_changes = 0;
};

TEST_F(LayerTest, FrameIsPositionAndBoundsSize) {
    // The frame's top-left becomes the position, and its size becomes the bounds size with origin
    // 0, 0.
    m_root->setFrame(QRectF(10, 20, 30, 40));
    EXPECT_EQ(m_root->position(), QPointF(10, 20));
    EXPECT_EQ(m_root->bounds(), QRectF(0, 0, 30, 40));

    // Scrolling the bounds leaves the frame where it is.
    m_root->setBounds(QRectF(5, 60, 30, 40));
    EXPECT_EQ(m_root->frame(), QRectF(10, 20, 30, 40));
    m_root->setFrame(QRectF(0, 0, 8, 9));
    // Setting the frame keeps the scrolled bounds origin (5, 60) and takes only the new size.
    EXPECT_EQ(m_root->bounds(), QRectF(5, 60, 8, 9));

    EXPECT_EQ(m_root->modelValue("bounds.origin.y"), 60.0);
    // position.x is 0 because the frame was just set at 0, 0; an unknown key path also reads as 0.
    EXPECT_EQ(m_root->modelValue("position.x"), 0.0);
    EXPECT_EQ(m_root->modelValue("no.such.path"), 0.0);
}

TEST_F(LayerTest, UnusableGeometryIsRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    m_root->setFrame(QRectF(1, 2, 3, 4));
    m_root->setFrame(QRectF(nan, 0, 10, 10));
    // A NaN or infinite coordinate leaves the earlier frame, and a NaN opacity leaves the opacity
    // at 1.
    m_root->setPosition(QPointF(0, std::numeric_limits<double>::infinity()));
    m_root->setOpacity(nan);
    EXPECT_EQ(m_root->frame(), QRectF(1, 2, 3, 4));
    EXPECT_EQ(m_root->opacity(), 1.0);

    m_root->setFrame(QRectF(10, 10, -4, -6)); // the same area, written from the far corner
    EXPECT_EQ(m_root->frame(), QRectF(6, 4, 4, 6));
    m_root->setBounds(QRectF(2, 3, -5, 7));
    // Unlike the frame, a bounds with negative width keeps its origin and gets width 0.
    EXPECT_EQ(m_root->bounds(), QRectF(2, 3, 0, 7));
    m_root->setOpacity(3.0);
    // An opacity above 1 leaves the opacity at 1.
    EXPECT_EQ(m_root->opacity(), 1.0);
}

TEST_F(LayerTest, ChangesReachTheRootOnlyWhenSomethingChanges) {
    auto child = Layer::create();
    auto grandchild = ShapeLayer::create();
    EXPECT_EQ(changesFrom([&] { m_root->addSublayer(child); }), 1);
    EXPECT_EQ(changesFrom([&] { child->addSublayer(grandchild); }), 1);

    QImage image(2, 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::green);
    // The grandchild is a ShapeLayer, so the shape setters at the end also report through the tree
    // to the root.
    const std::function<void()> changes[] = {
        [&] { grandchild->setFrame(QRectF(1, 2, 3, 4)); },
        [&] { grandchild->setBounds(QRectF(0, 7, 3, 4)); },
        [&] { grandchild->setMasksToBounds(true); },
        [&] { grandchild->setBackgroundColor(QColor(Qt::red)); },
        [&] { grandchild->setOpacity(0.5); },
        [&] { grandchild->setHidden(true); },
        [&] { grandchild->setGeometryFlipped(true); },
        [&] { grandchild->setTranslationX(3.0); },
        [&] { grandchild->setContents(image); },
        [&] { grandchild->setValue("myContents", QString("digits")); },
        [&] { grandchild->setStrokeEnd(0.5); },
        [&] { grandchild->setLineWidth(3.0); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        EXPECT_EQ(changesFrom(changes[i]), 1) << "change " << i;
        // Setting the same value again must not notify.
        EXPECT_EQ(changesFrom(changes[i]), 0) << "the same change again " << i;
    }
    // A fresh copy with the same pixels counts as the same contents.
    EXPECT_EQ(changesFrom([&] { grandchild->setContents(image.copy()); }), 0); // same pixels

    // Removal notifies once; after that the layer is outside the root's tree, so its changes no
    // longer reach the observer.
    EXPECT_EQ(changesFrom([&] { grandchild->removeFromSuperlayer(); }), 1);
    EXPECT_EQ(changesFrom([&] { grandchild->setOpacity(1.0); }), 0);
}

TEST_F(LayerTest, SublayersMoveBetweenSuperlayers) {
    auto a = Layer::create();
    auto b = Layer::create();
    auto other = Layer::create();
    m_root->addSublayer(a);
    m_root->addSublayer(b);
    // Adding to another superlayer takes a out of the root first, leaving only b there.
    other->addSublayer(a);
    EXPECT_EQ(a->superlayer(), other.get());
    ASSERT_EQ(m_root->sublayers().size(), 1u);

    m_root->addSublayer(a);
    // Re-adding a present sublayer moves it to the end of the list, so the order becomes a, b.
    m_root->addSublayer(b); // again: moves to the top
    EXPECT_TRUE(other->sublayers().empty());
    EXPECT_EQ(m_root->sublayers(), (std::vector<std::shared_ptr<Layer>>{a, b}));

    // No cycles: neither itself nor an ancestor can become a sublayer.
    a->addSublayer(a);
    // m_root is a's superlayer, so adding it under a would close a cycle and is refused.
    a->addSublayer(m_root);
    a->addSublayer(nullptr);
    EXPECT_TRUE(a->sublayers().empty());
    // The refused add leaves the root without a superlayer.
    EXPECT_EQ(m_root->superlayer(), nullptr);

    // Removing the last reference of a layer from its superlayer destroys it safely.
    std::weak_ptr<Layer> watch = b;
    b.reset();
    // After b.reset() the root's list holds the last owner besides the temporary from lock(), so
    // the layer is destroyed at the end of this statement.
    watch.lock()->removeFromSuperlayer();
    EXPECT_TRUE(watch.expired());
    m_root.reset();
    // a's superlayer link does not keep the root alive and reads as null once the root is gone.
    EXPECT_EQ(a->superlayer(), nullptr);
}

TEST_F(LayerTest, ValuesByName) {
    EXPECT_FALSE(m_root->value("missing").isValid());
    m_root->setValue("verticallyCenteredColon", true);
    EXPECT_EQ(m_root->value("verticallyCenteredColon"), QVariant(true));
    // Setting an invalid QVariant removes the value and counts as one change.
    EXPECT_EQ(changesFrom([&] { m_root->setValue("verticallyCenteredColon", QVariant()); }), 1);
    EXPECT_FALSE(m_root->value("verticallyCenteredColon").isValid());
}

TEST_F(LayerTest, PresentationValuesStackInOrderAdded) {
    auto layer = ShapeLayer::create();
    layer->setPosition(QPointF(10, 0));
    auto slide = BasicAnimation::withKeyPath("position.x");
    slide->setFromValue(0.0);
    slide->setToValue(100.0);
    slide->setDuration(1.0);
    auto shake = BasicAnimation::withKeyPath("position.x");
    shake->setFromValue(4.0);
    shake->setToValue(0.0);
    shake->setAdditive(true);
    shake->setDuration(2.0);
    auto stroke = BasicAnimation::withKeyPath("strokeStart");
    stroke->setFromValue(1.0);
    stroke->setDuration(1.0);
    // Applied in the order added, slide then shake, while animationKeys lists keys sorted by name.
    layer->addAnimation(slide, "z-slide");
    layer->addAnimation(shake, "a-shake"); // keys sort the other way round
    layer->addAnimation(stroke, "stroke");
    EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"a-shake", "stroke", "z-slide"}));
    EXPECT_TRUE(layer->hasAnimations());

    // All three animations began at this time, when they were added.
    const double t = now();
    // The slide replaces, then the shake adds: 0 + 4 at the start.
    EXPECT_DOUBLE_EQ(layer->presentationValue("position.x", t), 4.0);
    // At 0.5 s the slide has replaced the model with 50, and the 2 s shake, a quarter through from
    // 4 to 0, adds 3.
    EXPECT_DOUBLE_EQ(layer->presentationValue("position.x", t + 0.5), 50.0 + 3.0);
    // At 1 s the slide is over so the model 10 shows, and the shake adds 2; at 2 s both are over.
    EXPECT_DOUBLE_EQ(layer->presentationValue("position.x", t + 1.0), 10.0 + 2.0);
    EXPECT_DOUBLE_EQ(layer->presentationValue("position.x", t + 2.0), 10.0);
    // strokeStart runs from 1 to its model value 0, so it is 0.5 half-way; the model values
    // themselves stay untouched.
    EXPECT_DOUBLE_EQ(layer->presentationValue("strokeStart", t + 0.5), 0.5);
    EXPECT_EQ(layer->modelValue("strokeEnd"), 1.0);
    EXPECT_EQ(layer->modelValue("position.x"), 10.0);

    m_root->addSublayer(layer);
    // With true the check includes sublayers; without it only the root's own animations count.
    EXPECT_TRUE(m_root->hasAnimations(true));
    EXPECT_FALSE(m_root->hasAnimations());
    layer->removeAllAnimations();
    EXPECT_FALSE(m_root->hasAnimations(true));
}

} // namespace
} // namespace kesh
