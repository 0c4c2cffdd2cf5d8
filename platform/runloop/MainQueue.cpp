/*
 * Sends closures to the QCoreApplication's thread as queued calls and tells whether the caller is
 * on that thread.
 */
#include "platform/runloop/MainQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <utility>

namespace kesh::MainQueue {

bool async(std::function<void()> closure) {
    QCoreApplication* const application = QCoreApplication::instance();
    if (application == nullptr || !closure) {
        return false;
    }
    // Qt::QueuedConnection turns the call into an event for the application's thread; the result
    // says whether it was queued.
    return QMetaObject::invokeMethod(application, std::move(closure), Qt::QueuedConnection);
}

bool isMainThread() {
    const QCoreApplication* const application = QCoreApplication::instance();
    return application != nullptr && application->thread() == QThread::currentThread();
}

} // namespace kesh::MainQueue
