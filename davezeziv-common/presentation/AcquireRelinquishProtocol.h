#pragma once

#include <cstdint>

namespace kesh {

// A shared value with a reference count that its users move by hand: acquire() when taking the
// value, relinquish() when done. Whoever owns the value drops it once the count is below 1.
template <typename T>
class AcquireRelinquishProtocol {
public:
    virtual ~AcquireRelinquishProtocol() = default;

    virtual T acquire() = 0;
    virtual void relinquish() = 0;
    virtual std::int32_t acquireCount() const = 0;

protected:
    AcquireRelinquishProtocol() = default;
    AcquireRelinquishProtocol(const AcquireRelinquishProtocol&) = default;
    AcquireRelinquishProtocol& operator=(const AcquireRelinquishProtocol&) = default;
};

} // namespace kesh
