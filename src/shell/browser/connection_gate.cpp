// The door of the browser backend's server. One reception thread holds every connection that is
// between requests or still sending a request head, without a thread of its own; a complete
// head goes to a worker, which parses it with httplib and lets the screening decide before any
// body byte is read. A refused request is answered and its connection closed; anything the
// client still sends is read and thrown away for a moment (never kept), so that the answer is
// not lost to a reset.
#include "shell/browser/connection_gate.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillmark {
namespace {

using Clock = std::chrono::steady_clock;

// A refused connection is read (and the bytes dropped) for at most this long and this much
// before it is closed, so that the client reads the answer instead of a reset. A token holder's
// body left unread (refused for its size or a busy server, or by its handler) is read and dropped
// to its declared length, within max_body_bytes, as long as it keeps coming within linger_time
// and for at most the body timeout: a browser reads the answer only once it has sent the body.
constexpr auto linger_time = std::chrono::seconds(1);
constexpr std::size_t linger_bytes = 64 * 1024;
constexpr std::size_t receive_piece = 4096;
constexpr std::string_view head_end_marker = "\r\n\r\n";

// One client connection: its socket and the bytes received but not taken yet.
struct Connection {
    int fd = -1;
    std::string bytes;
    std::size_t taken = 0;
    std::size_t requests_left = 0;
    Clock::time_point since;                  // when it came to the reception
    std::optional<Clock::time_point> started; // when the current head's first byte came
    bool lingering = false;
    std::size_t dropped = 0;
    std::size_t drop_limit = linger_bytes;
    Clock::duration drop_time = linger_time; // from `since`
    Clock::time_point last_dropped;

    Connection() = default;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection() {
        if (fd >= 0)
            ::close(fd);
    }

    void drop_taken() {
        bytes.erase(0, taken);
        taken = 0;
    }
};

// Waits until `fd` is ready for `events`: 1 when it is, 0 at the deadline, -1 on an error or
// when the server stops.
int wait_for(int fd, short events, int stop_fd, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fds[] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
        int ready = ::poll(fds, 2, static_cast<int>(std::clamp<long long>(left, 0, 60'000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || fds[1].revents != 0)
            return -1;
        if (ready > 0)
            return 1;
        if (left <= 0)
            return 0;
    }
}

// The request as httplib reads and answers it: first the head the reception collected, then,
// only once the screening allowed it, the body from the socket, within a deadline and a limit.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(Connection &connection, const GateLimits &limits, int stop_fd,
                     std::size_t head_size)
        : m_connection(connection), m_limits(limits), m_stop_fd(stop_fd), m_limit(head_size) {}

    // Body bytes that arrived with the head and wait in the connection's buffer.
    [[nodiscard]] std::size_t buffered_body_bytes() const {
        return m_connection.bytes.size() - m_connection.taken;
    }

    void allow_body(bool streamed) {
        m_streamed = streamed;
        m_limit = streamed ? std::numeric_limits<std::size_t>::max()
                           : m_position + m_limits.max_body_bytes;
        m_deadline = Clock::now() + m_limits.body_timeout;
    }

    bool is_readable() const override {
        return m_connection.taken < m_connection.bytes.size() ||
               wait_for(m_connection.fd, POLLIN, m_stop_fd, Clock::now()) > 0;
    }

    bool is_writable() const override {
        return wait_for(m_connection.fd, POLLOUT, m_stop_fd,
                        Clock::now() + m_limits.write_timeout) > 0;
    }

    ssize_t read(char *ptr, size_t size) override {
        size = std::min(size, m_limit - m_position);
        if (size == 0)
            return -1; // past what the screening allowed
        if (m_connection.taken == m_connection.bytes.size()) {
            // Nothing waits in the buffer: the socket's bytes go straight to the reader, never
            // more than it asked for (the rest, another request's, stays in the socket). A body
            // of megabytes is then copied once on its way, not three times.
            m_connection.bytes.clear();
            m_connection.taken = 0;
            const ssize_t got = receive(ptr, size);
            if (got > 0)
                m_position += static_cast<std::size_t>(got);
            return got;
        }
        size = std::min(size, m_connection.bytes.size() - m_connection.taken);
        std::copy_n(m_connection.bytes.data() + m_connection.taken, size, ptr);
        m_connection.taken += size;
        m_position += size;
        return static_cast<ssize_t>(size);
    }

    // Everything or nothing within the write timeout, so a client that reads slowly cannot
    // hold a worker for longer than that.
    ssize_t write(const char *ptr, size_t size) override {
        const auto deadline = Clock::now() + m_limits.write_timeout;
        std::size_t sent = 0;
        while (sent < size) {
            ssize_t n = ::send(m_connection.fd, ptr + sent, size - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (wait_for(m_connection.fd, POLLOUT, m_stop_fd, deadline) <= 0)
                    return -1;
            } else {
                return -1;
            }
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        address_of(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        address_of(::getsockname, ip, port);
    }
    socket_t socket() const override { return m_connection.fd; }

private:
    // Up to `size` bytes from the socket into `into`: how many, 0 at the end of the stream, -1 on
    // an error, a timeout or the stop.
    ssize_t receive(char *into, std::size_t size) {
        for (;;) {
            ssize_t n = ::recv(m_connection.fd, into, size, 0);
            if (n >= 0)
                return n;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return -1;
            // A streamed body may take as long as it needs while it keeps coming.
            if (m_streamed)
                m_deadline = Clock::now() + m_limits.body_timeout;
            if (wait_for(m_connection.fd, POLLIN, m_stop_fd, m_deadline) <= 0)
                return -1;
        }
    }

    template <typename Query> void address_of(Query query, std::string &ip, int &port) const {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (query(m_connection.fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (address.ss_family == AF_INET) {
            const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
            ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
            port = ntohs(v4.sin_port);
        } else if (address.ss_family == AF_INET6) {
            const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
            ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
            port = ntohs(v6.sin6_port);
        }
        ip = text;
    }

    Connection &m_connection;
    const GateLimits &m_limits;
    int m_stop_fd;
    std::size_t m_position = 0;
    std::size_t m_limit;
    Clock::time_point m_deadline = Clock::now();
    bool m_streamed = false;
};

// What the handlers httplib calls learn about the request the worker thread is serving.
struct RequestState {
    ConnectionStream *stream;
    std::optional<Admission> admission;
    bool declares_body = false;
    int status = 0;
    bool body_room_taken = false; // the head is screened twice when the client expects 100
    std::size_t body_bytes = 0;   // of the bodies in flight
    bool slow_body = false;
    bool token_holder = false;  // the screening let its body be read, or refused only its size
    std::uint64_t declared = 0; // its Content-Length
};
thread_local RequestState *t_request = nullptr;

bool declares_body(const httplib::Request &req) {
    return req.has_header("Transfer-Encoding") ||
           (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
}

// The target of a request line ("POST /_qm/request HTTP/1.1").
std::string_view request_target(std::string_view head) {
    auto start = head.find(' ');
    if (start == std::string_view::npos)
        return {};
    auto end = head.find_first_of(" \r", start + 1);
    return head.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
}

// A short fixed answer for clients that never got as far as a request; failures are ignored.
void answer_and_forget(int fd, std::string_view status_line) {
    std::string text(status_line);
    text += "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] auto sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void notify(int fd) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(fd, &one, sizeof one);
}

// httplib's accept loop hands each connection straight to the reception.
class InlineTaskQueue final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

} // namespace

struct GatedServer::Door {
    Door(GatedServer &server, GateLimits limits, Screen screen)
        : server(server), limits(limits), screen(std::move(screen)),
          command_pool(limits.command_workers), stream_pool(limits.stream_workers),
          public_pool(limits.public_workers) {
        reception = std::thread([this] { receive_loop(); });
    }

    void admit(std::unique_ptr<Connection> connection);
    [[nodiscard]] std::optional<std::pair<int, std::string_view>>
    take_body_room(const httplib::Request &req, RequestState &state);
    void give_body_room(const RequestState &state);
    void dispatch(std::unique_ptr<Connection> connection);
    void serve(const std::shared_ptr<Connection> &connection);
    void receive_loop();
    [[nodiscard]] bool take_bytes(Connection &connection);
    Admission on_head(const httplib::Request &req, httplib::Response &res);
    void shut_down(std::chrono::milliseconds grace);

    GatedServer &server;
    const GateLimits limits;
    Screen screen;
    int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    int stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

    std::mutex lock; // guards the members up to `busy`
    std::condition_variable idle;
    std::vector<std::unique_ptr<Connection>> arrivals;
    bool closing = false;
    std::size_t busy = 0; // requests a worker is serving

    std::atomic<bool> stopped{false};
    std::atomic<std::size_t> public_backlog{0};
    std::atomic<std::size_t> stream_backlog{0};
    std::mutex body_lock; // guards the two below
    std::size_t bodies_in_flight = 0;
    std::size_t slow_bodies = 0;
    httplib::ThreadPool command_pool;
    httplib::ThreadPool stream_pool;
    httplib::ThreadPool public_pool;
    std::thread reception;
    bool shut = false;
};

void GatedServer::Door::admit(std::unique_ptr<Connection> connection) {
    {
        std::lock_guard guard(lock);
        if (closing)
            return;
        connection->since = Clock::now();
        connection->started.reset();
        arrivals.push_back(std::move(connection));
    }
    notify(wake_fd);
}

void GatedServer::Door::dispatch(std::unique_ptr<Connection> connection) {
    const std::string_view target = request_target(connection->bytes);
    const bool stream = target == "/_qm/events" || target.starts_with("/_qm/events?");
    const bool command = !stream && target.starts_with("/_qm/");
    // Commands are bounded by their tokens' pages; streams and public requests by a backlog.
    std::atomic<std::size_t> *backlog =
        stream ? &stream_backlog : (command ? nullptr : &public_backlog);
    if (backlog) {
        const std::size_t bound = stream ? limits.stream_workers + limits.max_stream_backlog
                                         : limits.public_workers + limits.max_public_backlog;
        if (backlog->load() >= bound) {
            answer_and_forget(connection->fd, "HTTP/1.1 503 Service Unavailable");
            return;
        }
        ++*backlog;
    }
    std::shared_ptr<Connection> shared = std::move(connection);
    httplib::ThreadPool &pool = stream ? stream_pool : (command ? command_pool : public_pool);
    pool.enqueue([this, shared, backlog] {
        serve(shared);
        if (backlog)
            --*backlog;
    });
}

// Room for the body of a trusted request, or the refusal (status and text) when there is none:
// a body needs a length within max_body_bytes and within what all bodies in flight may take, and
// one that is still on its way takes one of the few places for slow bodies. A streamed body is
// never held, so only the last applies to it.
std::optional<std::pair<int, std::string_view>>
GatedServer::Door::take_body_room(const httplib::Request &req, RequestState &state) {
    if (state.body_room_taken)
        return std::nullopt;
    if (req.has_header("Transfer-Encoding"))
        return std::pair{411, std::string_view("A request body needs a Content-Length.")};
    const bool streamed = state.admission == Admission::Streamed;
    const std::size_t length = streamed ? 0 : req.get_header_value<std::uint64_t>("Content-Length");
    if (length > limits.max_body_bytes)
        return std::pair{413, std::string_view("The request body is too large.")};
    const bool slow = streamed || state.stream->buffered_body_bytes() < length;
    std::lock_guard guard(body_lock);
    if (length > limits.max_bodies_in_flight_bytes - bodies_in_flight ||
        (slow && slow_bodies >= limits.max_slow_bodies))
        return std::pair{503, std::string_view("The server is busy receiving other requests; "
                                               "try again in a moment.")};
    bodies_in_flight += length;
    slow_bodies += slow ? 1 : 0;
    state.body_room_taken = true;
    state.body_bytes = length;
    state.slow_body = slow;
    return std::nullopt;
}

void GatedServer::Door::give_body_room(const RequestState &state) {
    if (!state.body_room_taken)
        return;
    std::lock_guard guard(body_lock);
    bodies_in_flight -= state.body_bytes;
    slow_bodies -= state.slow_body ? 1 : 0;
}

void GatedServer::Door::serve(const std::shared_ptr<Connection> &shared) {
    {
        std::lock_guard guard(lock);
        if (closing)
            return;
        ++busy;
    }
    Connection &connection = *shared;
    const std::size_t head_size = connection.bytes.find(head_end_marker) + head_end_marker.size();
    ConnectionStream stream(connection, limits, stop_fd, head_size);
    RequestState state{.stream = &stream, .admission = std::nullopt};
    t_request = &state;
    bool closed_by_client = false;
    const bool last = connection.requests_left <= 1;
    bool written = server.process_request(stream, last, closed_by_client, nullptr);
    t_request = nullptr;
    give_body_room(state);
    connection.drop_taken();
    --connection.requests_left;

    // A connection goes on only after a request read to its end and answered without error.
    const bool whole = state.admission == Admission::Trusted ||
                       state.admission == Admission::Streamed ||
                       (state.admission == Admission::Bodiless && !state.declares_body);
    const bool keep =
        written && whole && !closed_by_client && !last && state.status > 0 && state.status < 400;
    auto owned = std::make_unique<Connection>();
    std::swap(owned->fd, connection.fd);
    owned->bytes = std::move(connection.bytes);
    owned->requests_left = connection.requests_left;
    if (!keep && written) {
        ::shutdown(owned->fd, SHUT_WR);
        owned->lingering = true;
        owned->bytes.clear();
        if (state.token_holder) {
            owned->drop_limit = static_cast<std::size_t>(
                std::min<std::uint64_t>(state.declared, limits.max_body_bytes) + linger_bytes);
            owned->drop_time = limits.body_timeout;
        }
    }
    if (keep || owned->lingering)
        admit(std::move(owned));

    std::lock_guard guard(lock);
    --busy;
    idle.notify_all();
}

// Reads what the socket holds into the connection; false when the connection is to end.
bool GatedServer::Door::take_bytes(Connection &connection) {
    char piece[receive_piece];
    for (;;) {
        ssize_t n = ::recv(connection.fd, piece, sizeof piece, 0);
        if (n == 0)
            return false;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (connection.lingering) {
            connection.dropped += static_cast<std::size_t>(n);
            connection.last_dropped = Clock::now();
            if (connection.dropped >= connection.drop_limit)
                return false;
            continue;
        }
        if (!connection.started)
            connection.started = Clock::now();
        connection.bytes.append(piece, static_cast<std::size_t>(n));
        // The body stays in the socket until the screening has seen the head.
        if (connection.bytes.size() > limits.max_head_bytes ||
            connection.bytes.find(head_end_marker) != std::string::npos) {
            return true;
        }
    }
}

void GatedServer::Door::receive_loop() {
    std::vector<std::unique_ptr<Connection>> waiting;
    std::vector<pollfd> fds;
    auto deadline_of = [this](const Connection &connection) {
        if (connection.lingering)
            return std::min(connection.since + connection.drop_time,
                            std::max(connection.since, connection.last_dropped) + linger_time);
        if (connection.started)
            return *connection.started + limits.head_timeout;
        return connection.since + limits.idle_timeout;
    };
    // Hands on a connection whose head is complete; ends one whose head grew too large.
    auto settle = [this](std::unique_ptr<Connection> &connection) {
        if (connection->lingering)
            return;
        if (connection->bytes.find(head_end_marker) != std::string::npos) {
            dispatch(std::move(connection));
        } else if (connection->bytes.size() > limits.max_head_bytes) {
            answer_and_forget(connection->fd, "HTTP/1.1 431 Request Header Fields Too Large");
            connection.reset();
        }
    };
    while (!stopped.load()) {
        {
            std::lock_guard guard(lock);
            if (closing) {
                waiting.clear();
                arrivals.clear();
            }
            for (auto &arrival : arrivals) {
                settle(arrival);
                if (arrival)
                    waiting.push_back(std::move(arrival));
            }
            arrivals.clear();
        }
        // Too many waiting: the oldest go first; a real page sends its head at once.
        if (waiting.size() > limits.max_waiting_connections) {
            waiting.erase(waiting.begin(),
                          waiting.begin() + static_cast<std::ptrdiff_t>(
                                                waiting.size() - limits.max_waiting_connections));
        }

        auto now = Clock::now();
        auto next = now + std::chrono::seconds(1);
        fds.assign({{wake_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}});
        for (const auto &connection : waiting) {
            fds.push_back({connection->fd, POLLIN, 0});
            next = std::min(next, deadline_of(*connection));
        }
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
        int ready =
            ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait.count(), 0)));
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[1].revents != 0)
            break;
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto drained = ::read(wake_fd, &count, sizeof count);
        }
        now = Clock::now();
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            auto &connection = waiting[i];
            if (fds[i + 2].revents != 0 && !take_bytes(*connection)) {
                connection.reset();
                continue;
            }
            settle(connection);
            if (connection && deadline_of(*connection) <= now) {
                if (!connection->lingering)
                    answer_and_forget(connection->fd, "HTTP/1.1 408 Request Timeout");
                connection.reset();
            }
        }
        std::erase(waiting, nullptr);
    }
}

Admission GatedServer::Door::on_head(const httplib::Request &req, httplib::Response &res) {
    Admission admission = screen(req, res);
    if (t_request) {
        const bool reads_body = admission == Admission::Trusted || admission == Admission::Streamed;
        t_request->admission = admission;
        t_request->token_holder = reads_body;
        if (reads_body && req.has_header("Content-Length"))
            t_request->declared = req.get_header_value<std::uint64_t>("Content-Length");
        if (reads_body) {
            if (auto refusal = take_body_room(req, *t_request)) {
                res.status = refusal->first;
                res.set_content(std::string(refusal->second), "text/plain; charset=utf-8");
                admission = Admission::Refused;
            }
        }
        t_request->admission = admission;
        t_request->declares_body = declares_body(req);
        if (admission == Admission::Trusted || admission == Admission::Streamed)
            t_request->stream->allow_body(admission == Admission::Streamed);
    }
    return admission;
}

void GatedServer::Door::shut_down(std::chrono::milliseconds grace) {
    if (shut)
        return;
    shut = true;
    {
        std::unique_lock guard(lock);
        closing = true;
        notify(wake_fd);
        idle.wait_for(guard, grace, [this] { return busy == 0; });
    }
    stopped = true;
    notify(stop_fd);
    if (reception.joinable())
        reception.join();
    command_pool.shutdown();
    stream_pool.shutdown();
    public_pool.shutdown();
    ::close(wake_fd);
    ::close(stop_fd);
}

GatedServer::GatedServer(GateLimits limits, Screen screen)
    : m_door(std::make_unique<Door>(*this, limits, std::move(screen))) {
    new_task_queue = [] { return new InlineTaskQueue; };
    // A streamed body has no length limit; every other body is held to max_body_bytes by the
    // screening (take_body_room) and by the stream it is read from.
    set_payload_max_length(std::numeric_limits<std::size_t>::max());
    set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        return m_door->on_head(req, res) == Admission::Refused ? HandlerResponse::Handled
                                                               : HandlerResponse::Unhandled;
    });
    set_expect_100_continue_handler([this](const httplib::Request &req, httplib::Response &res) {
        return m_door->on_head(req, res) == Admission::Refused ? res.status : 100;
    });
    // Every error answer ends its connection; the worker sees how the request ended.
    set_post_routing_handler([](const httplib::Request &, httplib::Response &res) {
        if (t_request)
            t_request->status = res.status;
        if (res.status >= 400) {
            res.headers.erase("Keep-Alive");
            res.set_header("Connection", "close");
        }
    });
}

bool GatedServer::listen_after_bind() {
    if (svr_sock_ != INVALID_SOCKET)
        ::listen(svr_sock_, SOMAXCONN);
    return httplib::Server::listen_after_bind();
}

GatedServer::~GatedServer() { m_door->shut_down(std::chrono::milliseconds(0)); }

std::size_t GatedServer::read_body_piece(std::span<char> into) {
    if (!t_request || t_request->admission != Admission::Trusted || into.empty())
        return 0;
    const ssize_t got = t_request->stream->read(into.data(), into.size());
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void GatedServer::shut_down(std::chrono::milliseconds grace) { m_door->shut_down(grace); }

bool GatedServer::process_and_close_socket(socket_t sock) {
    int flags = ::fcntl(sock, F_GETFL, 0);
    auto connection = std::make_unique<Connection>();
    connection->fd = sock;
    connection->requests_left = m_door->limits.max_keep_alive_requests;
    if (flags < 0 || ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0)
        return false; // the connection closes as it goes
    // Every client is on loopback, where nothing is congested: a congestion control that paces
    // (BBR, some systems' default) only adds a timer per burst to every large reply. Reno, which
    // any process may choose, sends as fast as the client reads; when refused, the default stays.
    constexpr std::string_view unpaced = "reno";
    (void)::setsockopt(sock, IPPROTO_TCP, TCP_CONGESTION, unpaced.data(),
                       static_cast<socklen_t>(unpaced.size()));
    m_door->admit(std::move(connection));
    return true;
}

} // namespace quillmark
