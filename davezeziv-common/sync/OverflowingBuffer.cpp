/*
 * Turns the template release into a gathering update by appending each released run to one vector,
 * and finalData hands out the held tail; the constructor reserves room for a full tail.
 */
#include "davezeziv-common/sync/OverflowingBuffer.h"

namespace kesh {

OverflowingBuffer::OverflowingBuffer(std::size_t capacity)
    : m_capacity(capacity) {
    m_buffer.reserve(capacity);
}

Bytes OverflowingBuffer::update(std::span<const std::uint8_t> data) {
    Bytes result;
    release(data, [&](std::span<const std::uint8_t> run) {
        result.insert(result.end(), run.begin(), run.end());
    });
    return result;
}

Bytes OverflowingBuffer::finalData() {
    Bytes result(m_buffer.begin(), m_buffer.end());
    m_buffer.clear();
    return result;
}

} // namespace kesh
