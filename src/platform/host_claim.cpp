// The data folder's host lock (flock on a file in it) and the hand-over socket beside it.
#include "platform/host_claim.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/error.hpp"
#include "platform/file_descriptor.hpp"

namespace quillmark {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view handover_request = "hand-over\n";
constexpr std::string_view handover_reply = "taken\n"; // then the host's note, to the end
constexpr std::size_t note_limit = 4096;
// A connection that sends nothing is dropped after this, so it holds no later launch up long.
constexpr int request_wait_ms = 2000;
constexpr auto retry_step = 50ms;

// The socket's address through the folder's descriptor: short whatever the folder's path.
sockaddr_un socket_address(const FileDescriptor &folder) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path =
        "/proc/self/fd/" + std::to_string(folder.get()) + "/" + std::string(host_socket_name);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool wait_readable(int fd, int timeout_ms) {
    pollfd entry{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

bool send_text(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Reads until `expected` arrived whole or it cannot: anything else, the peer gone, time up.
bool receive_text(int fd, std::string_view expected, int timeout_ms) {
    std::string received;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (received.size() < expected.size()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms || !wait_readable(fd, static_cast<int>(left.count())))
            return false;
        // No further than `expected`: what follows it is the caller's to read.
        std::array<char, 16> buffer{};
        const ssize_t got = ::recv(fd, buffer.data(),
                                   std::min(buffer.size(), expected.size() - received.size()), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        received.append(buffer.data(), static_cast<std::size_t>(got));
        if (!expected.starts_with(received.substr(0, expected.size())))
            return false;
    }
    return received == expected;
}

// What the peer sends until it closes the connection, at most `limit` bytes; nullopt when the
// time is up first.
std::optional<std::string> receive_rest(int fd, std::size_t limit, int timeout_ms) {
    std::string received;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms || !wait_readable(fd, static_cast<int>(left.count())))
            return std::nullopt;
        std::array<char, 512> buffer{};
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return received;
        received.append(buffer.data(),
                        std::min(static_cast<std::size_t>(got), limit - received.size()));
        if (received.size() == limit)
            return received;
    }
}

bool same_user(int connection) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           peer.uid == ::getuid();
}

class HeldClaim final : public HostClaim {
public:
    HeldClaim(FileDescriptor folder, FileDescriptor lock, FileDescriptor listener,
              std::function<std::string()> on_handover)
        : m_folder(std::move(folder)), m_lock(std::move(lock)), m_listener(std::move(listener)),
          m_on_handover(std::move(on_handover)) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            m_stop_read = FileDescriptor(ends[0]);
            m_stop_write = FileDescriptor(ends[1]);
        }
        m_thread = std::thread([this] { serve(); });
    }
    ~HeldClaim() override {
        if (m_stop_write.valid())
            (void)::write(m_stop_write.get(), "x", 1);
        m_thread.join();
        // The socket goes first, so a launch never finds a socket whose lock is free.
        (void)::unlinkat(m_folder.get(), std::string(host_socket_name).c_str(), 0);
    }
    HeldClaim(const HeldClaim &) = delete;
    HeldClaim &operator=(const HeldClaim &) = delete;

private:
    void serve() {
        for (;;) {
            std::array<pollfd, 2> entries{
                {{m_listener.get(), POLLIN, 0}, {m_stop_read.get(), POLLIN, 0}}};
            if (::poll(entries.data(), entries.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (entries[1].revents != 0)
                return;
            FileDescriptor connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection.valid())
                continue;
            if (same_user(connection.get()) &&
                receive_text(connection.get(), handover_request, request_wait_ms)) {
                std::string reply(handover_reply);
                if (m_on_handover)
                    reply += m_on_handover().substr(0, note_limit);
                (void)send_text(connection.get(), reply);
            }
        }
    }

    FileDescriptor m_folder;
    FileDescriptor m_lock;
    FileDescriptor m_listener;
    FileDescriptor m_stop_read{-1};
    FileDescriptor m_stop_write{-1};
    std::function<std::string()> m_on_handover;
    std::thread m_thread; // last: it starts once everything it uses exists
};

// The hand-over socket of a folder whose lock this process now holds: a leftover of an earlier
// host is replaced.
std::expected<FileDescriptor, Error> listen_beside_lock(const FileDescriptor &folder) {
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid())
        return std::unexpected(errno_error(errno));
    (void)::unlinkat(folder.get(), std::string(host_socket_name).c_str(), 0);
    const sockaddr_un address = socket_address(folder);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 16) != 0)
        return std::unexpected(errno_error(errno));
    return listener;
}

// The host's note when the host listening beside the lock took the launch over.
std::optional<std::string> ask_for_handover(const FileDescriptor &folder, int timeout_ms) {
    FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection.valid())
        return std::nullopt;
    const sockaddr_un address = socket_address(folder);
    if (::connect(connection.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) !=
        0)
        return std::nullopt;
    if (!send_text(connection.get(), handover_request) ||
        !receive_text(connection.get(), handover_reply, timeout_ms))
        return std::nullopt;
    // Taken over: a note that does not arrive whole in time is left out, the hand-over stands.
    return receive_rest(connection.get(), note_limit, request_wait_ms).value_or("");
}

std::unexpected<ClaimFailure> folder_refusal(const std::filesystem::path &data_dir, Error why) {
    return std::unexpected(ClaimFailure(ClaimRefused{
        in_context("the data folder " + data_dir.string() + " cannot be used: ", std::move(why))}));
}

} // namespace

std::expected<std::unique_ptr<HostClaim>, ClaimFailure>
claim_data_folder(const std::filesystem::path &data_dir, std::function<std::string()> on_handover,
                  std::chrono::milliseconds patience) {
    FileDescriptor folder(::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return folder_refusal(data_dir, errno_error(errno));
    FileDescriptor lock(::openat(folder.get(), std::string(host_lock_name).c_str(),
                                 O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, private_file_mode));
    if (!lock.valid())
        return folder_refusal(data_dir, errno_error(errno));
    const auto deadline = Clock::now() + patience;
    for (;;) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            auto listener = listen_beside_lock(folder);
            if (!listener)
                return folder_refusal(data_dir, listener.error());
            return std::make_unique<HeldClaim>(std::move(folder), std::move(lock),
                                               std::move(*listener), std::move(on_handover));
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return folder_refusal(data_dir, errno_error(errno));
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms)
            break;
        if (auto note = ask_for_handover(folder, static_cast<int>(left.count())))
            return std::unexpected(HandedOver{std::move(*note)});
        // The host is still starting (no socket yet) or is ending (its lock about to be free).
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(retry_step, left));
    }
    return std::unexpected(ClaimRefused{
        Error(ErrorCode::Busy,
              "another Quillmark Trading is using the data folder " + data_dir.string() +
                  " and did not answer; close it, or wait until it has ended, and start again")});
}

} // namespace quillmark
