// Deciding, before GLib tries to, whether a session bus is there to be used.
#include "shell/gtk/session_bus.hpp"

#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace quillmark::gtk {
namespace {

bool is_set(const char *value) { return value != nullptr && *value != '\0'; }

} // namespace

bool session_bus_reachable_without_autolaunch() {
    if (is_set(std::getenv("DBUS_SESSION_BUS_ADDRESS")))
        return true;
    const char *runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (!is_set(runtime_dir))
        return false;
    const std::string socket = std::string(runtime_dir) + "/bus";
    struct stat info {};
    return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

void stop_session_bus_autolaunch() {
    // "disabled:" is how newer D-Bus libraries spell "no session bus"; older ones refuse it as an
    // unknown transport, which ends the attempt just as quickly.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

} // namespace quillmark::gtk
