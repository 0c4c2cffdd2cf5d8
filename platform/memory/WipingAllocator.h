#pragma once

#include <cstddef>
#include <memory>
#include <string.h>

namespace kesh {

// Zeroes every buffer before handing it back, so secrets held in byte strings do not linger in
// freed memory (also when a vector grows and moves its contents).
template <typename T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() noexcept = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        explicit_bzero(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }

    template <typename U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

} // namespace kesh
