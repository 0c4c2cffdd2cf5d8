#pragma once

#include "platform/memory/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kesh {

// Keeps the last `capacity` bytes of a stream and releases the older ones as more arrive: a
// decryptor holds back what may turn out to be the trailing MAC.
class OverflowingBuffer final {
public:
    explicit OverflowingBuffer(std::size_t capacity);

    std::size_t capacity() const { return m_capacity; }
    // The bytes that can no longer be among the last `capacity`, oldest first.
    Bytes update(std::span<const std::uint8_t> data);
    // The same bytes, handed to `sink` in at most two runs (held ones, then input) instead of
    // being gathered: a decryptor streams them on without a copy.
    template <typename Sink>
    void release(std::span<const std::uint8_t> data, Sink&& sink);
    // The held bytes (at most `capacity`); the buffer is then empty.
    Bytes finalData();

private:
    Bytes m_buffer;
    std::size_t m_capacity;
};

template <typename Sink>
void OverflowingBuffer::release(std::span<const std::uint8_t> data, Sink&& sink) {
    if (data.size() >= m_capacity) {
        if (!m_buffer.empty()) {
            sink(std::span<const std::uint8_t>(m_buffer));
        }
        const auto released = data.first(data.size() - m_capacity);
        if (!released.empty()) {
            sink(released);
        }
        const auto kept = data.last(m_capacity);
        m_buffer.assign(kept.begin(), kept.end());
        return;
    }
    if (m_buffer.size() + data.size() <= m_capacity) {
        m_buffer.insert(m_buffer.end(), data.begin(), data.end());
        return;
    }
    const std::size_t released = m_buffer.size() + data.size() - m_capacity;
    sink(std::span<const std::uint8_t>(m_buffer).first(released));
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(released));
    m_buffer.insert(m_buffer.end(), data.begin(), data.end());
}

} // namespace kesh
