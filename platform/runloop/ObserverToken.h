#pragma once

#include <functional>

namespace kesh {

// Keeps a callback observer registered while it lives; destroying or resetting it removes the
// observer. Tokens may outlive their centre.
class ObserverToken {
public:
    ObserverToken() = default;
    explicit ObserverToken(std::function<void()> remove);
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken();

    void remove();
    bool isActive() const { return static_cast<bool>(m_remove); }

private:
    std::function<void()> m_remove;
};

} // namespace kesh
