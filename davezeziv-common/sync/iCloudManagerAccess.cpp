#include "davezeziv-common/sync/iCloudManager.h"

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kesh {

namespace {

// The plug-ins of a program installed as <prefix>/bin/<program> live in
// <prefix>/lib/kesh-davezeziv/plugins.
std::filesystem::path pluginsFolder(const std::filesystem::path& program) {
    return (program.parent_path() / ".." / "lib" / "kesh-davezeziv" / "plugins").lexically_normal();
}

} // namespace

// The Secret Service records the list with the item but does not enforce it: any program of the
// user's session can read the item once the collection is unlocked.
std::optional<KeychainAccessList> iCloudManager::secAccess() const {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::printf("The keychain access list cannot name this program: %s\n",
                    error.message().c_str());
        return std::nullopt;
    }
    const std::filesystem::path widget = pluginsFolder(program) / widgetPluginFileName;

    KeychainAccessList access;
    access.trustedApplications = {widget.string(), program.string()};
    const QString name =
        QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    access.descriptor = name.isEmpty() ? std::string(defaultAccessDescriptor) : name.toStdString();
    return access;
}

} // namespace kesh
