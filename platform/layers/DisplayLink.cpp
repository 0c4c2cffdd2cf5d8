#include "platform/layers/DisplayLink.h"

#include <QCoreApplication>
#include <QTimer>

namespace kesh {

DisplayLink::DisplayLink(std::function<void()> callback)
    : m_callback(std::move(callback)) {}

DisplayLink::~DisplayLink() = default;

void DisplayLink::start() {
    if (!m_timer) {
        // Timers need the application's event loop.
        if (!QCoreApplication::instance()) {
            return;
        }
        m_timer = std::make_unique<QTimer>();
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(1000 / refreshesPerSecond);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
            // A copy: the callback may replace itself or stop this link.
            if (const auto callback = m_callback) {
                callback();
            }
        });
    }
    if (!m_timer->isActive()) {
        m_timer->start();
    }
}

void DisplayLink::stop() {
    if (m_timer) {
        m_timer->stop();
    }
}

bool DisplayLink::isRunning() const {
    return m_timer && m_timer->isActive();
}

} // namespace kesh
