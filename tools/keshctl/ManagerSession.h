#pragma once

#include <memory>

class QCoreApplication;

namespace kesh {
class iCloudManager;
}

namespace kesh::keshctl {

// The sync manager of one command, with the Qt application its store watcher and the
// cross-process centre need. The manager goes before the application, so that it leaves the bus
// while the application still runs. The manager reads the profile folders from the environment
// (--store-dir, --config-dir).
class ManagerSession {
public:
    ManagerSession();
    ~ManagerSession();
    ManagerSession(const ManagerSession&) = delete;
    ManagerSession& operator=(const ManagerSession&) = delete;

    iCloudManager& manager() { return *m_manager; }

    // Waits until the notifications this process has posted have left for the session bus: a
    // round trip on the same connection, whose messages go out in order. A short-lived command
    // calls it before it exits, or the other programs might never hear of its change.
    static void flushNotifications();

private:
    int m_argc = 1;
    char m_programName[8] = "keshctl";
    char* m_argv[2] = {m_programName, nullptr};
    std::unique_ptr<QCoreApplication> m_application;
    std::unique_ptr<iCloudManager> m_manager;
};

} // namespace kesh::keshctl
