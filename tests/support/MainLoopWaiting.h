#pragma once

#include <functional>

namespace kesh::test {

// Runs the Qt main loop until `done` holds or `timeoutMs` passes; returns `done()`. Generous by
// default, because the machine running the tests may be busy.
bool runUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// Runs the Qt main loop for `ms` milliseconds.
void runFor(int ms);

} // namespace kesh::test
