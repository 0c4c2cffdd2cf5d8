/*
 * Points MediaClock at the fixture's m_now for each test and removes that source afterwards, and
 * pumps Qt's event loop for a span of time or until a condition holds.
 */
#include "tests/platform/layers/SteppedClockTest.h"

#include "platform/layers/MediaClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

namespace kesh::test {

void SteppedClockTest::SetUp() {
    // Captures this, so TearDown must clear the source before the fixture is destroyed.
    MediaClock::setSource([this] { return m_now; });
}

void SteppedClockTest::TearDown() {
    MediaClock::setSource({});
}

void runEventLoop(int ms) {
    QElapsedTimer elapsed;
    elapsed.start();
    // A do-while, so even ms = 0 handles the events already posted.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (elapsed.elapsed() < ms);
}

bool runEventLoopUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Checks again, so after a timeout the result still tells whether the condition holds.
    return done();
}

} // namespace kesh::test
