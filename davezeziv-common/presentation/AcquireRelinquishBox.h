#pragma once

#include "davezeziv-common/presentation/AcquireRelinquishProtocol.h"

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace kesh {

// A value with its count, which starts at 1 for the creator. The count may go below zero (a
// relinquish without acquire); only overflow is refused, with std::overflow_error.
template <typename T>
class AcquireRelinquishBox final : public AcquireRelinquishProtocol<T> {
public:
    explicit AcquireRelinquishBox(T value)
        : m_value(std::move(value)) {}

    T acquire() override {
        std::lock_guard lock(m_mutex);
        std::int32_t count = 0;
        if (__builtin_add_overflow(m_acquireCount, 1, &count)) {
            throw std::overflow_error("AcquireRelinquishBox: acquire count overflow");
        }
        m_acquireCount = count;
        return m_value;
    }

    void relinquish() override {
        std::lock_guard lock(m_mutex);
        std::int32_t count = 0;
        if (__builtin_sub_overflow(m_acquireCount, 1, &count)) {
            throw std::overflow_error("AcquireRelinquishBox: acquire count underflow");
        }
        m_acquireCount = count;
    }

    std::int32_t acquireCount() const override {
        std::lock_guard lock(m_mutex);
        return m_acquireCount;
    }

    // The value without taking a reference; it never changes after construction.
    const T& value() const { return m_value; }

private:
    mutable std::mutex m_mutex;
    std::int32_t m_acquireCount = 1;
    const T m_value;
};

} // namespace kesh
