#pragma once

#include <functional>
#include <memory>

class QTimer;

namespace kesh {

// Calls back once per screen refresh (60 per second) on the main thread while started.
class DisplayLink {
public:
    static constexpr int refreshesPerSecond = 60;

    explicit DisplayLink(std::function<void()> callback = {});
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    void setCallback(std::function<void()> callback) { m_callback = std::move(callback); }
    void start();
    void stop();
    bool isRunning() const;

private:
    std::function<void()> m_callback;
    std::unique_ptr<QTimer> m_timer;
};

} // namespace kesh
