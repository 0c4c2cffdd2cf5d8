#include "platform/runloop/NotificationCenter.h"

#include "platform/runloop/MainQueue.h"
#include "tests/platform/runloop/RunLoopTestSupport.h"

#include <QObject>
#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace kesh {
namespace {

using test::runFor;
using test::RunLoopTest;
using test::runUntil;

class NotificationCenterTest : public RunLoopTest {
protected:
    NotificationCenter m_center;
    std::vector<std::string> m_calls;

    NotificationCenter::Handler record(std::string label) {
        return [this, label](const Notification&) {
            m_calls.push_back(label);
        };
    }
};

TEST_F(NotificationCenterTest, DeliversInOrderToObserversOfTheNameAndSender) {
    const int alice = 0;
    const int bob = 0;
    auto any = m_center.addObserver("Changed", nullptr, ObserverQueue::Posting, record("any"));
    auto fromAlice =
        m_center.addObserver("Changed", &alice, ObserverQueue::Posting, record("alice"));
    auto fromBob = m_center.addObserver("Changed", &bob, ObserverQueue::Posting, record("bob"));
    auto other = m_center.addObserver("Other", nullptr, ObserverQueue::Posting, record("other"));
    auto last = m_center.addObserver("Changed", nullptr, ObserverQueue::Posting, record("last"));

    m_center.post("Changed", &alice);
    m_center.post("Changed", &bob);
    m_center.post("Changed");
    m_center.post("Nobody");

    EXPECT_EQ(m_calls, (std::vector<std::string>{"any", "alice", "last", "any", "bob", "last",
                                                 "any", "last"}));
}

TEST_F(NotificationCenterTest, HandsOverNameSenderAndUserInfo) {
    const int sender = 0;
    Notification received;
    auto token = m_center.addObserver("Failed", nullptr, ObserverQueue::Posting,
                                      [&](const Notification& n) { received = n; });

    m_center.post("Failed", &sender,
                  {{"reason", std::string("IncorrectPassword")},
                   {"time", 1020.5},
                   {"bytes", std::vector<std::uint8_t>{0, 255}}});

    EXPECT_EQ(received.name, "Failed");
    EXPECT_EQ(received.object, &sender);
    EXPECT_EQ(std::any_cast<std::string>(received.userInfo.at("reason")), "IncorrectPassword");
    EXPECT_EQ(std::any_cast<double>(received.userInfo.at("time")), 1020.5);
    EXPECT_EQ(std::any_cast<std::vector<std::uint8_t>>(received.userInfo.at("bytes")),
              (std::vector<std::uint8_t>{0, 255}));
}

// Each way of removing leaves the other observers of the name in place.
TEST_F(NotificationCenterTest, RemovesByTokenByTargetAndOnTargetDestruction) {
    struct Case {
        const char* label;
        std::function<void(NotificationCenter&, NotificationCenter::Handler)> observeThenRemove;
    };
    const std::vector<Case> cases = {
        {"token.remove",
         [](NotificationCenter& c, NotificationCenter::Handler h) {
             auto token = c.addObserver("N", nullptr, ObserverQueue::Posting, h);
             token.remove();
             EXPECT_FALSE(token.isActive());
         }},
        {"centre.removeObserver(token)",
         [](NotificationCenter& c, NotificationCenter::Handler h) {
             auto token = c.addObserver("N", nullptr, ObserverQueue::Posting, h);
             c.removeObserver(token);
         }},
        {"token destroyed",
         [](NotificationCenter& c, NotificationCenter::Handler h) {
             auto token = c.addObserver("N", nullptr, ObserverQueue::Posting, h);
         }},
        {"token overwritten by move",
         [](NotificationCenter& c, NotificationCenter::Handler h) {
             static ObserverToken kept;
             kept = c.addObserver("N", nullptr, ObserverQueue::Posting, h);
             kept = ObserverToken();
         }},
        {"removeObserver(target)",
         [](NotificationCenter& c, NotificationCenter::Handler h) {
             static QObject target;
             c.addObserver(&target, "N", nullptr, ObserverQueue::Posting, h);
             c.addObserver(&target, "N", nullptr, ObserverQueue::Main, h);
             c.removeObserver(&target);
         }},
        {"removeObserver(target, name)",
         [](NotificationCenter& c, NotificationCenter::Handler h) {
             static QObject target;
             c.addObserver(&target, "N", nullptr, ObserverQueue::Posting, h);
             c.addObserver(&target, "M", nullptr, ObserverQueue::Posting, h);
             c.removeObserver(&target, "N");
             c.post("M");
         }},
        {"target destroyed",
         [](NotificationCenter& c, NotificationCenter::Handler h) {
             auto target = std::make_unique<QObject>();
             c.addObserver(target.get(), "N", nullptr, ObserverQueue::Posting, h);
             c.addObserver(target.get(), "N", nullptr, ObserverQueue::Main, h);
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        NotificationCenter center;
        int removedCalls = 0;
        int keptCalls = 0;
        auto kept = center.addObserver("N", nullptr, ObserverQueue::Posting,
                                       [&](const Notification&) { ++keptCalls; });
        testCase.observeThenRemove(center, [&](const Notification& n) {
            if (n.name == "N") {
                ++removedCalls;
            }
        });
        center.post("N");
        runFor(20);
        EXPECT_EQ(removedCalls, 0);
        EXPECT_EQ(keptCalls, 1);
    }
}

TEST_F(NotificationCenterTest, TokenOutlivingItsCentreIsHarmless) {
    ObserverToken token;
    {
        NotificationCenter center;
        token = center.addObserver("N", nullptr, ObserverQueue::Posting, record("x"));
    }
    token.remove();
    EXPECT_FALSE(token.isActive());
}

TEST_F(NotificationCenterTest, HandlerMayRemoveItselfAndLaterObserversDuringDelivery) {
    ObserverToken first;
    ObserverToken third;
    first = m_center.addObserver("N", nullptr, ObserverQueue::Posting, [&](const Notification&) {
        m_calls.push_back("first");
        first.remove();
        third.remove();
    });
    auto second = m_center.addObserver("N", nullptr, ObserverQueue::Posting, record("second"));
    third = m_center.addObserver("N", nullptr, ObserverQueue::Posting, record("third"));

    m_center.post("N");
    m_center.post("N");

    EXPECT_EQ(m_calls, (std::vector<std::string>{"first", "second", "second"}));
}

TEST_F(NotificationCenterTest, HandlerMayPostAndAddObserversReentrantly) {
    std::vector<ObserverToken> added;
    auto outer =
        m_center.addObserver("Outer", nullptr, ObserverQueue::Posting, [&](const Notification&) {
            m_calls.push_back("outer");
            added.push_back(
                m_center.addObserver("Outer", nullptr, ObserverQueue::Posting, record("added")));
            m_center.post("Inner");
        });
    auto inner = m_center.addObserver("Inner", nullptr, ObserverQueue::Posting, record("inner"));

    m_center.post("Outer");
    EXPECT_EQ(m_calls, (std::vector<std::string>{"outer", "inner"}));

    m_calls.clear();
    added.clear(); // keeps the second round to one added observer
    m_center.post("Outer");
    EXPECT_EQ(m_calls, (std::vector<std::string>{"outer", "inner"}));
    m_center.post("Outer");
    // The new observer's turn comes after the nested post has been delivered.
    EXPECT_EQ(m_calls, (std::vector<std::string>{"outer", "inner", "outer", "inner", "added"}));
}

TEST_F(NotificationCenterTest, PostingObserversRunOnThePosterAndMainObserversOnTheMainThread) {
    std::thread::id postingThreadRan;
    std::atomic<bool> mainRanOnMainThread = false;
    std::atomic<int> mainCalls = 0;
    auto posting =
        m_center.addObserver("N", nullptr, ObserverQueue::Posting, [&](const Notification&) {
            postingThreadRan = std::this_thread::get_id();
        });
    QObject target;
    m_center.addObserver(&target, "N", nullptr, ObserverQueue::Main, [&](const Notification& n) {
        mainRanOnMainThread = MainQueue::isMainThread() && n.name == "N";
        ++mainCalls;
    });

    std::thread poster([&] { m_center.post("N"); });
    const auto posterId = poster.get_id();
    poster.join();

    EXPECT_EQ(postingThreadRan, posterId);
    EXPECT_EQ(mainCalls, 0) << "main-queue observers are called asynchronously";
    ASSERT_TRUE(runUntil([&] { return mainCalls == 1; }));
    EXPECT_TRUE(mainRanOnMainThread);
}

TEST_F(NotificationCenterTest, MainObserverRemovedBeforeItsTurnIsSkipped) {
    int calls = 0;
    auto token = m_center.addObserver("N", nullptr, ObserverQueue::Main,
                                      [&](const Notification&) { ++calls; });
    auto target = std::make_unique<QObject>();
    m_center.addObserver(target.get(), "N", nullptr, ObserverQueue::Main,
                         [&](const Notification&) { ++calls; });

    m_center.post("N");
    token.remove();
    target.reset();
    runFor(50);

    EXPECT_EQ(calls, 0);
}

TEST_F(NotificationCenterTest, ConcurrentPostsAndRegistrationsNeitherDeadlockNorLoseDeliveries) {
    constexpr int posters = 3;
    constexpr int postsEach = 2000;
    std::atomic<int> stableCalls = 0;
    auto stable = m_center.addObserver("N", nullptr, ObserverQueue::Posting,
                                       [&](const Notification&) { ++stableCalls; });
    // Churn from inside handlers as well as from outside.
    auto churn =
        m_center.addObserver("N", nullptr, ObserverQueue::Posting, [&](const Notification&) {
            auto temporary = m_center.addObserver("N", nullptr, ObserverQueue::Posting,
                                                  [](const Notification&) {});
        });
    std::vector<std::thread> threads;
    for (int i = 0; i < posters; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < postsEach; ++j) {
                m_center.post("N");
            }
        });
    }
    for (int j = 0; j < 500; ++j) {
        QObject target;
        m_center.addObserver(&target, "N", nullptr, ObserverQueue::Posting,
                             [](const Notification&) {});
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(stableCalls, posters * postsEach);
}

TEST(NotificationCenterDefault, IsOneInstance) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

} // namespace
} // namespace kesh
