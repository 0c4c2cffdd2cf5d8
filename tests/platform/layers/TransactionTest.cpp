/*
 * Tests when Transaction runs completion blocks, using the stepped clock of SteppedClockTest so
 * that processAnimationEnds can be called at chosen times. Each test opens transactions with
 * begin/commit or a Transaction::Scope, adds animations to a Layer, and reads the order and count
 * of completions from m_calls. A completion with no animations runs at the outermost commit.
 * Otherwise it waits until every animation added inside its transaction has reached its end time,
 * been replaced or been removed, and it never runs twice.
 */
#include "platform/layers/Transaction.h"

#include "platform/layers/BasicAnimation.h"
#include "platform/layers/Layer.h"
#include "tests/platform/layers/SteppedClockTest.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kesh {
namespace {

using test::runEventLoop;

class TransactionTest : public test::SteppedClockTest {
protected:
    // Every animation moves bounds.origin.y from 0 to 100, and only the duration varies, so when
    // an animation ends depends only on its begin time plus this duration.
    std::shared_ptr<BasicAnimation> animation(double duration) {
        auto result = BasicAnimation::withKeyPath("bounds.origin.y");
        result->setFromValue(0.0);
        result->setToValue(100.0);
        result->setDuration(duration);
        return result;
    }

    // Completions append their name here, so order and count are both visible.
    std::function<void()> record(std::string name) {
        // Captures the fixture, so a completion must not run after the fixture is destroyed; the
        // name is moved into the closure.
        return [this, name = std::move(name)] {
            m_calls.push_back(name);
        };
    }

    std::shared_ptr<Layer> m_layer = Layer::create();
    std::vector<std::string> m_calls;
};

TEST_F(TransactionTest, WithoutAnimationsCompletionsRunAtTheOutermostCommit) {
    Transaction::begin();
    Transaction::begin();
    Transaction::setCompletionBlock(record("inner"));
    Transaction::commit();
    EXPECT_TRUE(m_calls.empty()); // the outer transaction is still open
    Transaction::setCompletionBlock(record("outer"));
    Transaction::commit();
    // The inner completion was held until the outer commit and still runs ahead of the outer one.
    EXPECT_EQ(m_calls, (std::vector<std::string>{"inner", "outer"}));

    { Transaction::Scope scope(true, record("scope")); }
    // A Scope with no animation commits when it is destroyed, so its completion has already run
    // here.
    EXPECT_EQ(m_calls.back(), "scope");
    // Running the loop and processing ends afterwards must not call any completion again, so the
    // count stays at 3.
    runEventLoop();
    Transaction::processAnimationEnds(now());
    EXPECT_EQ(m_calls.size(), 3u);
}

// The short animation (1.0) belongs to both scopes and the long one (2.0) only to the outer one,
// so inner ends at start + 1.0 and outer at start + 2.0.
TEST_F(TransactionTest, NestedCompletionsWaitForTheirOwnAnimations) {
    const double start = now();
    {
        Transaction::Scope outer(true, record("outer"));
        {
            Transaction::Scope inner(true, record("inner"));
            m_layer->addAnimation(animation(1.0), "short");
        }
        m_layer->addAnimation(animation(2.0), "long");
    }
    EXPECT_TRUE(m_calls.empty());
    // Begin time is the clock's time at commit, which the stepped clock keeps at start.
    EXPECT_EQ(m_layer->animationForKey("short")->beginTime(), start);

    Transaction::processAnimationEnds(start + 0.5);
    EXPECT_TRUE(m_calls.empty());
    // At exactly begin + duration (start + 1.0) the short animation counts as ended: it leaves the
    // layer and inner's completion runs.
    Transaction::processAnimationEnds(start + 1.0);
    EXPECT_EQ(m_calls, std::vector<std::string>{"inner"});
    EXPECT_FALSE(m_layer->animationForKey("short"));
    EXPECT_TRUE(m_layer->animationForKey("long"));

    // At start + 2.5 the long animation, due at start + 2.0, has ended, so outer runs.
    Transaction::processAnimationEnds(start + 2.5);
    EXPECT_EQ(m_calls, (std::vector<std::string>{"inner", "outer"}));
    EXPECT_FALSE(m_layer->hasAnimations());
    Transaction::processAnimationEnds(start + 5.0);
    EXPECT_EQ(m_calls.size(), 2u);
}

// Adding under a key that is already animating ends the old animation at once, so "first" runs at
// the second commit and not after its 1.0 seconds.
TEST_F(TransactionTest, ReplacingAnAnimationEndsIt) {
    {
        Transaction::Scope first(true, record("first"));
        m_layer->addAnimation(animation(1.0), "scroll");
    }
    const auto replacement = animation(1.0);
    {
        Transaction::Scope second(true, record("second"));
        m_layer->addAnimation(replacement, "scroll");
    }
    EXPECT_EQ(m_calls, std::vector<std::string>{"first"});
    EXPECT_EQ(m_layer->animationForKey("scroll"), replacement);

    // The replacement ends one second after its begin, so this call runs "second".
    Transaction::processAnimationEnds(now() + 1.0);
    EXPECT_EQ(m_calls, (std::vector<std::string>{"first", "second"}));
}

TEST_F(TransactionTest, RemovalCountsAsEnded) {
    struct Case {
        const char* name;
        std::function<void(std::shared_ptr<Layer>&)> remove;
    };
    const Case cases[] = {
        {"by key",
         [](auto& layer) {
             layer->removeAnimationForKey("a");
         }},
        {"all",
         [](auto& layer) {
             layer->removeAllAnimations();
         }},
        {"with the layer",
         [](auto& layer) {
             // Drops this test's pointer to the layer, which is the only one the test holds.
             layer.reset();
         }},
    };
    for (const Case& c : cases) {
        m_calls.clear();
        // A fresh layer for each case, so a removal in one case cannot touch m_layer or a later
        // case.
        auto layer = Layer::create();
        {
            Transaction::Scope scope(true, record(c.name));
            layer->addAnimation(animation(10.0), "a");
        }
        c.remove(layer);
        // The check comes after a loop run, so it passes whether the completion ran during removal
        // or from a queued task.
        runEventLoop();
        EXPECT_EQ(m_calls, std::vector<std::string>{c.name});
        // 20 seconds is past the 10-second duration, and the count must stay at one.
        Transaction::processAnimationEnds(now() + 20.0);
        EXPECT_EQ(m_calls.size(), 1u) << c.name;
    }
}

TEST_F(TransactionTest, CompletionMayStartTheNextAnimation) {
    int firstCalls = 0;
    int secondCalls = 0;
    {
        Transaction::Scope scope(true, [&] {
            ++firstCalls;
            // This nested Scope is opened inside the completion, so it waits for the animation
            // added on the next line.
            Transaction::Scope next(true, [&] { ++secondCalls; });
            m_layer->addAnimation(animation(1.0), "scroll");
        });
        m_layer->addAnimation(animation(1.0), "scroll");
    }
    // Moves the stepped clock to the first animation's end, so the one started by the completion
    // gets this time as its begin time.
    setNow(now() + 1.0);
    Transaction::processAnimationEnds(now());
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    ASSERT_TRUE(m_layer->animationForKey("scroll"));
    EXPECT_EQ(m_layer->animationForKey("scroll")->beginTime(), now());

    // The second animation is due one second after that begin, so only now does the nested
    // completion run.
    Transaction::processAnimationEnds(now() + 1.0);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 1);
    EXPECT_FALSE(m_layer->hasAnimations());
}

// Resetting `other` inside the first completion removes animation "b", which counts as ended, so
// "other" runs in the same processAnimationEnds call, well before its 5 seconds.
TEST_F(TransactionTest, CompletionMayEndOtherAnimations) {
    auto other = Layer::create();
    {
        Transaction::Scope scope(true, [&] {
            m_calls.push_back("first");
            other.reset();
        });
        m_layer->addAnimation(animation(1.0), "a");
    }
    {
        Transaction::Scope scope(true, record("other"));
        other->addAnimation(animation(5.0), "b");
    }
    Transaction::processAnimationEnds(now() + 1.0);
    EXPECT_EQ(m_calls, (std::vector<std::string>{"first", "other"}));
}

// No explicit begin: the completion and the animation belong to an implicit transaction.
TEST_F(TransactionTest, AnimationsOutsideATransactionEndOnTheRealClock) {
    Transaction::setCompletionBlock(record("implicit"));
    m_layer->addAnimation(animation(0.02), "a");
    EXPECT_TRUE(m_calls.empty());
    // Moves the stepped clock to the animation's end; the loop run must then end it without any
    // processAnimationEnds call from the test.
    setNow(now() + 0.02);
    runEventLoop(300);
    EXPECT_FALSE(m_layer->hasAnimations());
    EXPECT_EQ(m_calls, std::vector<std::string>{"implicit"});
}

TEST_F(TransactionTest, DisableActionsNests) {
    EXPECT_FALSE(Transaction::disableActions());
    {
        // A default-constructed Scope turns actions off.
        Transaction::Scope outer;
        EXPECT_TRUE(Transaction::disableActions());
        Transaction::begin();
        EXPECT_TRUE(Transaction::disableActions());
        // Set only on the inner transaction; its commit brings back the outer value, true.
        Transaction::setDisableActions(false);
        EXPECT_FALSE(Transaction::disableActions());
        Transaction::commit();
        EXPECT_TRUE(Transaction::disableActions());
    }
    Transaction::commit(); // unbalanced: ignored
    // Once the scope is gone the value is back to false.
    EXPECT_FALSE(Transaction::disableActions());
}

} // namespace
} // namespace kesh
