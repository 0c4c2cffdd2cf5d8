/*
 * Helpers that let Secret Service tests skip when no session bus exists and keep their names apart
 * from other test processes.
 */
#include "tests/platform/keychain/SecretServiceTestSupport.h"

#include <gio/gio.h>
#include <random>
#include <unistd.h>

namespace kesh::test {

std::optional<std::string> whyNoSessionBus() {
    // Probed once per process: the static keeps the first answer, and the connection is released
    // at once since only reachability matters.
    static const std::optional<std::string> why = []() -> std::optional<std::string> {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus) {
            g_object_unref(bus);
            return std::nullopt;
        }
        std::string message = "Secret Service tests need a D-Bus session bus (" +
                              std::string(error->message) +
                              "); ./dev test runs them with a private bus and gnome-keyring";
        g_error_free(error);
        return message;
    }();
    return why;
}

std::string uniqueName(std::string_view prefix) {
    std::random_device random;
    // Process id plus a random number, so parallel processes and repeated runs get different
    // names.
    return std::string(prefix) + "." + std::to_string(getpid()) + "." + std::to_string(random());
}

} // namespace kesh::test
