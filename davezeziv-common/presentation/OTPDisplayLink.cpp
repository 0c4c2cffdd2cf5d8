#include "davezeziv-common/presentation/OTPDisplayLink.h"

#include "platform/layers/DisplayLink.h"

namespace kesh {

OTPDisplayLink::OTPDisplayLink()
    : m_displayLink(std::make_unique<DisplayLink>([this] { update(); })) {}

OTPDisplayLink::~OTPDisplayLink() {
    // The link calls back into this object: it must be silent before the members go.
    m_displayLink->stop();
}

void OTPDisplayLink::start() {
    m_displayLink->start();
}

void OTPDisplayLink::stop() {
    m_displayLink->stop();
}

bool OTPDisplayLink::isRunning() const {
    return m_displayLink->isRunning();
}

void OTPDisplayLink::update() {
    if (m_callback) {
        m_callback();
    }
}

} // namespace kesh
