/*
 * Gives the current time in fractional seconds since the Unix epoch, from a replaceable source
 * guarded by one mutex.
 */
#include "common/Date.h"

#include <chrono>
#include <mutex>
#include <utility>

namespace kesh::Date {
namespace {

std::mutex g_mutex;
std::function<double()> g_source;

double systemTime() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

double timeIntervalSince1970() {
    std::lock_guard lock(g_mutex);
    // The source runs under the lock, so it must not call back into this clock.
    return g_source ? g_source() : systemTime();
}

void setTimeSource(std::function<double()> source) {
    std::lock_guard lock(g_mutex);
    g_source = std::move(source);
}

} // namespace kesh::Date
