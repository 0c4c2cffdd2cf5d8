/*
 * Supplies the media time: a replaceable source function, or the steady clock in seconds when no
 * source is set. One static slot, guarded by a mutex, holds the source.
 */
#include "platform/layers/MediaClock.h"

#include <chrono>
#include <mutex>

namespace kesh {
namespace {

struct SourceSlot {
    std::mutex mutex;
    MediaClock::Source source;
};

SourceSlot& slot() {
    static SourceSlot instance;
    return instance;
}

} // namespace

double MediaClock::now() {
    Source source;
    {
        const std::lock_guard lock(slot().mutex);
        source = slot().source;
    }
    if (source) {
        return source();
    }
    using Seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void MediaClock::setSource(Source source) {
    const std::lock_guard lock(slot().mutex);
    slot().source = std::move(source);
}

} // namespace kesh
