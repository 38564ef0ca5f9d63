// The browser backend's HTTP server with a door: every connection waits in one reception thread
// until its request head is complete, the head is screened before any body byte is read, and
// only then does a worker take the request. Slow or refused clients hold no worker: commands
// and event streams run on pools of their own, which no client without the run token can
// occupy. Token holders are bounded too: event streams cannot take the command workers, bodies
// that trickle in can hold only a few of them, and bodies need a length within the limits.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>

#include <httplib.h>

namespace quillmark {

// The screening's verdict on a request, taken as soon as its head is read.
enum class Admission {
    Refused,  // answered already; the connection closes without its body being read
    Bodiless, // served, but any body it declares is not read (pages and assets)
    Trusted,  // carries the run token: its body may be read
    Streamed, // carries the run token and its body is handed on as it arrives, never held: any
              // length, outside the bodies in flight, each piece within the body timeout
};

struct GateLimits {
    std::size_t max_waiting_connections = 1024; // the oldest waiting one goes when a new one comes
    std::size_t max_head_bytes = 16 * 1024;
    std::chrono::milliseconds idle_timeout{5000};   // until a request's first byte
    std::chrono::milliseconds head_timeout{5000};   // from its first byte to the end of its head
    std::chrono::milliseconds body_timeout{30000};  // a streamed body's: between two pieces
    std::chrono::milliseconds write_timeout{10000}; // for each piece of a reply
    std::size_t max_body_bytes = 256 * 1024 * 1024;
    // All request bodies being read at once, together (each is counted at its declared length).
    std::size_t max_bodies_in_flight_bytes = std::size_t{512} * 1024 * 1024;
    // Requests whose body had not arrived whole with their head: they may hold a worker until the
    // body deadline, so at most this many at a time, well below command_workers.
    std::size_t max_slow_bodies = 16;
    std::size_t command_workers = 64; // "/_qm/" requests but event streams: waiting calls hold one
    std::size_t stream_workers = 256; // "/_qm/events": each open stream holds one for its life
    std::size_t max_stream_backlog = 64;
    std::size_t public_workers = 8; // everything else: pages, assets
    std::size_t max_public_backlog = 64;
    std::size_t max_keep_alive_requests = 100;
};

class GatedServer final : public httplib::Server {
public:
    // Screens each request after its head is read; answers the refusal itself in `res`.
    using Screen = std::function<Admission(const httplib::Request &req, httplib::Response &res)>;

    // The gate owns the pre-routing and expect-100-continue handlers: do not replace them.
    GatedServer(GateLimits limits, Screen screen);
    ~GatedServer() override;
    GatedServer(const GatedServer &) = delete;
    GatedServer &operator=(const GatedServer &) = delete;

    // httplib's listen_after_bind with a backlog of SOMAXCONN instead of httplib's 5, which a
    // burst of connections overflows (a refused connection attempt is retried a second later).
    bool listen_after_bind();

    // Call once listening has ended (after stop()): takes no new requests, lets the replies
    // being written finish for at most `grace`, then ends every connection and joins the
    // threads.
    void shut_down(std::chrono::milliseconds grace);

    // Inside a handler: up to `into.size()` bytes of the body of the request it serves, read from
    // its connection straight into `into` in one read of the socket (httplib's own reader takes
    // 4 KiB a call and copies each piece once more): how many, at least one, or none when the
    // body may not be read (the screening did not trust it), has ended or cannot be read.
    [[nodiscard]] static std::size_t read_body_piece(std::span<char> into);

private:
    bool process_and_close_socket(socket_t sock) override;

    struct Door;
    std::unique_ptr<Door> m_door;
};

} // namespace quillmark
