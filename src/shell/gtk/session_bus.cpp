// Whether a D-Bus session bus can be reached without starting one.
#include "shell/gtk/session_bus.hpp"

#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace quillmark::gtk {
namespace {

bool is_set(const char *value) { return value != nullptr && *value != '\0'; }

} // namespace

bool session_bus_reachable_without_autolaunch(const char *bus_address, const char *runtime_dir) {
    if (is_set(bus_address))
        return true;
    if (!is_set(runtime_dir))
        return false;
    const std::string socket = std::string(runtime_dir) + "/bus";
    struct stat info {};
    return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

void stop_session_bus_autolaunch() {
    // "disabled:" is how D-Bus spells "no session bus"; libraries that do not know it refuse it
    // as an unknown transport, which ends the attempt just as quickly.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

} // namespace quillmark::gtk
