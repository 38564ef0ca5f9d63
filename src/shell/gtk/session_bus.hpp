// Whether a D-Bus session bus can be reached without starting one.
#pragma once

namespace quillmark::gtk {

// True when the session bus is named (`bus_address`, the value of DBUS_SESSION_BUS_ADDRESS) or
// sits where GLib looks next (`runtime_dir`, the value of XDG_RUNTIME_DIR, holds a socket "bus").
// Without either, connecting would start a bus with dbus-launch, which can take many seconds per
// attempt and gives a bus no other launch shares. Either value may be null.
[[nodiscard]] bool session_bus_reachable_without_autolaunch(const char *bus_address,
                                                            const char *runtime_dir);

// Makes every later session-bus connection of this process and of the processes it starts fail
// at once instead of starting a bus (GLib, GTK and WebKit would each try). Call before any other
// thread runs: it changes the environment.
void stop_session_bus_autolaunch();

} // namespace quillmark::gtk
