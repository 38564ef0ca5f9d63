// Whether a D-Bus session bus can be reached without starting one.
#pragma once

namespace quillmark::gtk {

// True when the session bus is named (DBUS_SESSION_BUS_ADDRESS) or sits where GLib looks first
// ($XDG_RUNTIME_DIR/bus is a socket). Without either, connecting would try to start a bus with
// dbus-launch, which can take many seconds per attempt and yields a bus no other instance shares.
[[nodiscard]] bool session_bus_reachable_without_autolaunch();

// Makes every later session-bus connection of this process fail at once instead of starting a
// bus (GLib, GTK and WebKit would each try): the address names a transport nobody serves.
void stop_session_bus_autolaunch();

} // namespace quillmark::gtk
