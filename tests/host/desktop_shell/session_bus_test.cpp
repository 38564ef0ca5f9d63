// Deciding, before GLib would start one, whether a session bus is there to be used.
#include "shell/gtk/session_bus.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace quillmark::gtk {
namespace {

using testing_support::TempDir;
using testing_support::write_file_bytes;

// Three runtime folders cover the cases: one where "bus" is a socket, one where it is a regular
// file and one without it. Only the socket counts, unless an address is given.
TEST(SessionBus, ANamedBusOrABusSocketInTheRuntimeFolderIsReachable) {
    TempDir with_socket;
    const auto path = (with_socket.path() / "bus").string();
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The strict comparison leaves room for a terminating NUL. copy() does not write one; it comes
    // from the zeroed structure.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    path.copy(address.sun_path, path.size());
    // Binding creates the socket file. Nothing listens on it, so the check cannot depend on a
    // connection being accepted.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    TempDir with_file;
    write_file_bytes(with_file.path() / "bus", "not a socket");
    TempDir empty;

    const std::string socket_dir = with_socket.path().string();
    const std::string file_dir = with_file.path().string();
    const std::string empty_dir = empty.path().string();
    EXPECT_TRUE(session_bus_reachable_without_autolaunch("unix:path=/run/bus", nullptr));
    EXPECT_TRUE(session_bus_reachable_without_autolaunch(nullptr, socket_dir.c_str()));
    // An empty address counts as none, so the folder decides here too.
    EXPECT_TRUE(session_bus_reachable_without_autolaunch("", socket_dir.c_str()));
    EXPECT_FALSE(session_bus_reachable_without_autolaunch(nullptr, nullptr));
    EXPECT_FALSE(session_bus_reachable_without_autolaunch("", ""));
    EXPECT_FALSE(session_bus_reachable_without_autolaunch(nullptr, file_dir.c_str()));
    EXPECT_FALSE(session_bus_reachable_without_autolaunch(nullptr, empty_dir.c_str()));
    ::close(fd);
}

} // namespace
} // namespace quillmark::gtk
