/*
 * Holds a one-shot removal callback that runs on destruction, on remove(), or before
 * move-assignment replaces it; a moved-from token is left empty.
 */
#include "platform/runloop/ObserverToken.h"

#include <utility>

namespace kesh {

ObserverToken::ObserverToken(std::function<void()> remove)
    : m_remove(std::move(remove)) {}

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : m_remove(std::exchange(other.m_remove, {})) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        remove();
        m_remove = std::exchange(other.m_remove, {});
    }
    return *this;
}

ObserverToken::~ObserverToken() {
    remove();
}

void ObserverToken::remove() {
    // Cleared before the call, so the callback runs at most once, even if removal re-enters
    // remove().
    if (auto removeNow = std::exchange(m_remove, {})) {
        removeNow();
    }
}

} // namespace kesh
