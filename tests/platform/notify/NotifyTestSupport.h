#pragma once

#include "tests/support/MainLoopWaiting.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

namespace kesh::test {

bool hasSessionBus();
// Returns once the bus has handled everything this process sent before, match rules included.
void flushBus();

// A name no other test or run uses.
std::string uniqueName(const std::string& base);

// This test binary, or another program, as a child process whose output is collected.
class Child {
public:
    // `arguments` follow the helper flag.
    static std::unique_ptr<Child>
    helper(const QStringList& arguments,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    static std::unique_ptr<Child> program(const QString& program, const QStringList& arguments);
    ~Child();

    // Waits for a stdout line containing `text`.
    bool waitForLine(const QString& text, int timeoutMs = 20000);
    int countLines(const QString& text);
    bool waitForExit(int timeoutMs = 20000);
    QString standardOutput();
    QString standardError();

private:
    void read();

    QProcess m_process;
    QString m_out;
    QString m_err;
};

// Entry of the helper process: the arguments after the helper flag.
int helperMain(const QStringList& arguments);

inline constexpr const char* kHelperFlag = "--notify-helper";

} // namespace kesh::test
