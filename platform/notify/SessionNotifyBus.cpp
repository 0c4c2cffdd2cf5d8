#include "platform/notify/SessionNotifyBus.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <utility>

namespace kesh {
namespace {

QString toQString(std::string_view name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// Qt writes argument matches into the rule unquoted and in Latin-1: only printable ASCII
// without apostrophes survives.
bool hasOwnRule(std::string_view name) {
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return c >= 0x20 && c <= 0x7e && c != '\''; });
}

bool hasOwnRule(const QString& name) {
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() <= 0x7e && c != QLatin1Char('\'');
    });
}

} // namespace

SessionNotifyBus::SessionNotifyBus(Callback onPosted)
    : m_onPosted(std::move(onPosted))
    , m_bus(QDBusConnection::sessionBus()) {
    // Qt delivers bus signals in the receiver's thread: make it the main one.
    if (auto* application = QCoreApplication::instance()) {
        moveToThread(application->thread());
    }
    m_connected = m_bus.isConnected();
    if (!m_connected) {
        m_error = m_bus.lastError().message();
        if (m_error.isEmpty()) {
            m_error = QStringLiteral("no session bus");
        }
    }
}

SessionNotifyBus::~SessionNotifyBus() = default;

bool SessionNotifyBus::canCarry(std::string_view name) {
    if (name.size() > kMaxNameBytes || name.find('\0') != std::string_view::npos) {
        return false;
    }
    return toQString(name).toUtf8() == QByteArrayView(name.data(), qsizetype(name.size()));
}

bool SessionNotifyBus::connectHook(const QStringList& argumentMatch, const char* slot,
                                   bool connect) {
    const auto path = QString::fromLatin1(kPath);
    const auto interface = QString::fromLatin1(kInterface);
    const auto member = QString::fromLatin1(kSignal);
    if (!connect) {
        return m_bus.disconnect(QString(), path, interface, member, argumentMatch, QString(), this,
                                slot);
    }
    if (!m_bus.connect(QString(), path, interface, member, argumentMatch, QString(), this, slot)) {
        return false;
    }
    // The bus takes a match rule without answering; one round trip to it puts the rule in force
    // before the caller posts, so an observer added just before a post hears it.
    m_bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    return true;
}

bool SessionNotifyBus::observe(std::string_view name) {
    if (!m_connected) {
        return false;
    }
    if (hasOwnRule(name)) {
        return connectHook(QStringList{toQString(name)}, SLOT(posted(QString)), true);
    }
    if (m_namesWithoutRule++ > 0) {
        return true;
    }
    return connectHook(QStringList(), SLOT(postedToAnyName(QString)), true);
}

void SessionNotifyBus::unobserve(std::string_view name) {
    if (!m_connected) {
        return;
    }
    if (hasOwnRule(name)) {
        connectHook(QStringList{toQString(name)}, SLOT(posted(QString)), false);
    } else if (m_namesWithoutRule > 0 && --m_namesWithoutRule == 0) {
        connectHook(QStringList(), SLOT(postedToAnyName(QString)), false);
    }
}

bool SessionNotifyBus::post(std::string_view name) {
    if (!m_connected) {
        return false;
    }
    auto message = QDBusMessage::createSignal(
        QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QString::fromLatin1(kSignal));
    message << toQString(name);
    return m_bus.send(message);
}

void SessionNotifyBus::postedToAnyName(const QString& name) {
    // Names with a rule of their own arrive through it.
    if (!hasOwnRule(name)) {
        posted(name);
    }
}

void SessionNotifyBus::posted(const QString& name) {
    if (static_cast<std::size_t>(name.size()) > kMaxNameBytes || !m_onPosted) {
        return;
    }
    std::string utf8 = name.toStdString();
    if (utf8.size() <= kMaxNameBytes) {
        m_onPosted(utf8);
    }
}

} // namespace kesh
