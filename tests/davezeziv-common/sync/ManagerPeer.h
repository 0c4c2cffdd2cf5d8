#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace kesh::test {

inline constexpr const char* kManagerPeerFlag = "--manager-peer";

// Another program with its own iCloudManager on the same profile folders: this test binary run
// again with kManagerPeerFlag. It takes one command per line on standard input and reports, one
// line each, every in-process notification its manager posts ("note <name> ..."), the answer to
// each command ("done <command>", "error <command> <what>") and its state on request ("state").
class ManagerPeer {
public:
    ManagerPeer(const QString& storeFolder, const QString& configFolder);
    ~ManagerPeer();
    ManagerPeer(const ManagerPeer&) = delete;
    ManagerPeer& operator=(const ManagerPeer&) = delete;

    // Waits until the peer's manager has started.
    bool waitUntilStarted();
    // Sends a command and waits for its "done" or "error" line; returns that line.
    QString command(const QString& line);
    // The peer's "state ..." line.
    QString state();
    // Lines seen so far that start with prefix.
    QStringList lines(const QString& prefix);
    int count(const QString& prefix) { return static_cast<int>(lines(prefix).size()); }
    // Waits until count(prefix) reaches n.
    bool waitForCount(const QString& prefix, int n, int timeoutMs = 20000);

private:
    void read();

    QProcess m_process;
    QString m_output;
    int m_sent = 0;
};

// Entry of the peer process.
int managerPeerMain(const QStringList& arguments);

} // namespace kesh::test
