#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kesh {

// The system-wide name-only notification service: the broadcast signal Posted(s name) on the
// session bus, path /org/kesh/Davezeziv/Notify, interface org.kesh.Davezeziv.Notify. Each observed
// name has its own match rule, so a process wakes only for its names; names that Qt cannot write
// into a rule (apostrophes, non-ASCII) share one rule for every name while any is observed. A
// signal this process sends comes back to it like any other.
class SessionNotifyBus final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kPath = "/org/kesh/Davezeziv/Notify";
    static constexpr const char* kInterface = "org.kesh.Davezeziv.Notify";
    static constexpr const char* kSignal = "Posted";
    // Longer names do not travel (the bus caps a match rule at 1024 bytes); longer names from
    // the bus are dropped.
    static constexpr std::size_t kMaxNameBytes = 512;

    using Callback = std::function<void(const std::string& name)>;

    // Connects at once; lives on the QCoreApplication's thread, which must exist.
    explicit SessionNotifyBus(Callback onPosted);
    ~SessionNotifyBus() override;

    bool isConnected() const { return m_connected; }
    // Why there is no connection.
    QString error() const { return m_error; }

    // Whether `name` can go on the bus and come back unchanged: bounded, valid UTF-8, no NUL.
    static bool canCarry(std::string_view name);

    // Callers serialise observe and unobserve.
    bool observe(std::string_view name);
    void unobserve(std::string_view name);
    // False when the signal could not be sent.
    bool post(std::string_view name);

private slots:
    void posted(const QString& name);
    void postedToAnyName(const QString& name);

private:
    bool connectHook(const QStringList& argumentMatch, const char* slot, bool connect);

    Callback m_onPosted;
    QDBusConnection m_bus;
    bool m_connected = false;
    // Observed names that Qt cannot put in a match rule; they share one rule for every name.
    int m_namesWithoutRule = 0;
    QString m_error;
};

} // namespace kesh
