/*
 * Makes a Qt application only when the process has none, builds the manager under it, and drops
 * the manager explicitly on destruction. flushNotifications blocks on one session-bus call.
 */
#include "ManagerSession.h"

#include "davezeziv-common/sync/iCloudManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

namespace kesh::keshctl {

ManagerSession::ManagerSession() {
    if (QCoreApplication::instance() == nullptr) {
        m_application = std::make_unique<QCoreApplication>(m_argc, m_argv);
    }
    m_manager = std::make_unique<iCloudManager>();
}

ManagerSession::~ManagerSession() {
    // Drops the manager while the application still exists.
    m_manager.reset();
}

void ManagerSession::flushNotifications() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    const QDBusMessage getId = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    // GetId serves only as a round trip. The call waits up to 10000 ms, and its reply is ignored.
    bus.call(getId, QDBus::Block, 10000);
}

} // namespace kesh::keshctl
