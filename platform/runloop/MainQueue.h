#pragma once

#include <functional>

namespace kesh::MainQueue {

// Runs `closure` later on the Qt main thread (never inline, even when called there). Closures
// sent from one thread run in the order sent. Callable from any thread while the
// QCoreApplication exists. Without a QCoreApplication there is no main loop to run it: the
// closure is dropped and false returned. Closures still pending when the application is
// destroyed are dropped.
bool async(std::function<void()> closure);

// True on the thread of the QCoreApplication; false when there is none.
bool isMainThread();

} // namespace kesh::MainQueue
