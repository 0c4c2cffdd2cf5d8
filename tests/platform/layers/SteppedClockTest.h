#pragma once

#include <functional>
#include <gtest/gtest.h>

namespace kesh::test {

// Runs each test on a media clock that moves only when the test says so.
class SteppedClockTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void setNow(double mediaTime) { m_now = mediaTime; }
    double now() const { return m_now; }

private:
    double m_now = 100.0;
};

// Lets the main loop handle what is posted to it for about ms milliseconds.
void runEventLoop(int ms = 0);
// Runs the main loop until done holds or timeoutMs pass; returns done().
bool runEventLoopUntil(const std::function<bool()>& done, int timeoutMs = 2000);

} // namespace kesh::test
