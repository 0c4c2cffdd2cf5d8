#include "tests/platform/runloop/RunLoopTestSupport.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace kesh::test {
namespace {

int g_argc = 1;
char g_name[] = "test_runloop";
char* g_argv[] = {g_name, nullptr};

} // namespace

void RunLoopTest::SetUp() {
    m_application = std::make_unique<QCoreApplication>(g_argc, g_argv);
}

void RunLoopTest::TearDown() {
    m_application.reset();
}

bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace kesh::test
