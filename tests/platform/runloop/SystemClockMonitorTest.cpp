#include "platform/runloop/SystemClockMonitor.h"

#include "platform/runloop/MainQueue.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/WallClockTime.h"
#include "tests/platform/runloop/RunLoopTestSupport.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kesh {
namespace {

using test::runFor;
using test::RunLoopTest;
using test::runUntil;

using WallClockTime::systemNow;

class SystemClockMonitorTest : public RunLoopTest {
protected:
    NotificationCenter m_center;
    int m_posts = 0;
    bool m_postedOnMain = true;
    int m_reads = 0;

    ObserverToken observe() {
        return m_center.addObserver(SystemClockMonitor::notificationName, nullptr,
                                    ObserverQueue::Posting, [this](const Notification& n) {
                                        ++m_posts;
                                        m_postedOnMain = m_postedOnMain &&
                                                         MainQueue::isMainThread() &&
                                                         n.object == nullptr && n.userInfo.empty();
                                    });
    }

    // Wakes the monitor every 30 ms instead of waiting for a clock change.
    static double soon() { return systemNow() + 0.03; }
};

TEST_F(SystemClockMonitorTest, ClockSetPostsOnTheMainThreadEachTime) {
    auto token = observe();
    SystemClockMonitor monitor(m_center, {&soon, [this](int, void*, std::size_t) -> ssize_t {
                                              ++m_reads;
                                              errno = ECANCELED;
                                              return -1;
                                          }});
    ASSERT_TRUE(monitor.isActive());

    ASSERT_TRUE(runUntil([&] { return m_posts >= 2; }));
    EXPECT_TRUE(m_postedOnMain);
    EXPECT_EQ(m_posts, m_reads);
}

TEST_F(SystemClockMonitorTest, PlainExpiryRearmsWithoutPosting) {
    auto token = observe();
    SystemClockMonitor monitor(m_center, {&soon, [this](int fd, void* buffer, std::size_t size) {
                                              ++m_reads;
                                              return ::read(fd, buffer, size);
                                          }});
    ASSERT_TRUE(monitor.isActive());

    ASSERT_TRUE(runUntil([&] { return m_reads >= 2; }));
    EXPECT_EQ(m_posts, 0);
}

TEST_F(SystemClockMonitorTest, RealMonitorArmsAndIsSharedWhileHeld) {
    auto first = SystemClockMonitor::shared();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isActive());
    EXPECT_EQ(SystemClockMonitor::shared(), first);

    // Released by its last holder, it is made again on demand.
    std::weak_ptr<SystemClockMonitor> released = first;
    first.reset();
    EXPECT_TRUE(released.expired());
    auto second = SystemClockMonitor::shared();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isActive());
}

} // namespace
} // namespace kesh
