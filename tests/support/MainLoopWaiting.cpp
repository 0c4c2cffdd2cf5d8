/*
 * Pumps Qt events in slices of up to 10 ms with 2 ms sleeps until a condition holds or the
 * deadline passes. runFor uses a condition that never holds.
 */
#include "tests/support/MainLoopWaiting.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace kesh::test {

bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

void runFor(int ms) {
    runUntil([] { return false; }, ms);
}

} // namespace kesh::test
