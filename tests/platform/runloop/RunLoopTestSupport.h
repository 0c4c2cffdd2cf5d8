#pragma once

#include <QCoreApplication>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace kesh::test {

// A fresh QCoreApplication per test, so that nothing queued leaks from one test to the next.
class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<QCoreApplication> m_application;
};

// Runs the main loop until `done` holds or `timeoutMs` passes; returns `done()`.
bool runUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs the main loop for `ms` milliseconds.
void runFor(int ms);

} // namespace kesh::test
