// One host per data folder: an exclusive lock on a file in the data folder for the life of the
// host, and a local socket beside it through which a later launch hands over to that host.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "platform/error.hpp"

namespace quillmark {

inline constexpr std::string_view host_lock_name = "host.lock";
inline constexpr std::string_view host_socket_name = "host.sock";

// Held by the one host of a data folder. While it lives, the lock is held and every later
// launch that connects to the socket runs `on_handover` (on the claim's own thread) and is told
// it was taken over, with the text `on_handover` answers. Dropping it releases both.
class HostClaim {
public:
    virtual ~HostClaim() = default;
};

// A running host took this launch over: the launch has nothing more to do than print `note`
// when it is not empty (what the host has to say to it, at most a few kilobytes).
struct HandedOver {
    std::string note;
};

// No claim and no hand-over: why, of kind Io when the system refused the folder, its lock or its
// socket, Busy when another host holds the folder and does not answer.
struct ClaimRefused {
    Error error;
};

using ClaimFailure = std::variant<HandedOver, ClaimRefused>;

// Claims the existing folder `data_dir` for this process. When another process holds it, asks
// that host to take this launch over; until `patience` has passed, a host that is still
// starting (its socket not yet listening) is asked again and a lock that was released (its host
// ended) is taken. Waits only on those conditions, in short steps.
[[nodiscard]] std::expected<std::unique_ptr<HostClaim>, ClaimFailure>
claim_data_folder(const std::filesystem::path &data_dir, std::function<std::string()> on_handover,
                  std::chrono::milliseconds patience = std::chrono::seconds(10));

} // namespace quillmark
