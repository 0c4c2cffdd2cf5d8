#pragma once

#include <functional>
#include <memory>

namespace kesh {

class DisplayLink;

// Calls its callback once per screen refresh while started, to redraw progress smoothly. Here
// the frames arrive on the main thread; callers stay correct if they came from another one.
class OTPDisplayLink {
public:
    using Callback = std::function<void()>;

    OTPDisplayLink();
    ~OTPDisplayLink();
    OTPDisplayLink(const OTPDisplayLink&) = delete;
    OTPDisplayLink& operator=(const OTPDisplayLink&) = delete;

    const Callback& callback() const { return m_callback; }
    void setCallback(Callback callback) { m_callback = std::move(callback); }

    void start();
    void stop();
    bool isRunning() const;

    // One frame: runs the callback, if any.
    void update();

private:
    Callback m_callback;
    std::unique_ptr<DisplayLink> m_displayLink;
};

} // namespace kesh
