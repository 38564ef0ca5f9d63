// A reusable HTTP GET client over libcurl that keeps its connections and can be abandoned
// mid-request.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/error.hpp"

namespace quillmark {

struct HttpClientOptions {
    std::string user_agent;
    std::chrono::milliseconds whole_exchange_limit{35'000};
    // The largest body kept; a larger one is dropped as soon as it is announced or passes it.
    // A streamed 2xx body (get_streamed) is limited by its receiver instead.
    std::size_t max_body_bytes = std::size_t{16} * 1024 * 1024;
};

// A complete response: the status, the Retry-After header when present, and the whole body.
struct HttpResponse {
    long status = 0;
    std::optional<std::string> retry_after;
    std::vector<std::byte> body;
};

// No response at all: connection, TLS or time-out failure.
struct HttpNoResponse {
    std::string error;
};

// A status arrived but the body could not be read whole.
struct HttpBodyFailed {
    long status = 0;
    std::string error;
};

// The body was larger than the client takes (HttpClientOptions::max_body_bytes); the transfer
// was dropped when its length was announced or when its bytes passed the limit.
struct HttpBodyTooLarge {
    long status = 0;
    std::size_t limit = 0;
};

// The caller asked to stop while the request was in flight; the request was dropped.
struct HttpAbandoned {};

using HttpOutcome =
    std::variant<HttpResponse, HttpNoResponse, HttpBodyFailed, HttpBodyTooLarge, HttpAbandoned>;

// Polled at least every `poll` while a request is in flight; true abandons the request.
using AbandonCheck = std::function<bool()>;

// Receives the body of a successful (2xx) response piece by piece as it arrives, with the
// announced length when the server sent one; false stops the transfer (the request then ends as
// HttpBodyFailed with the text "stopped by the receiver").
using BodyChunks =
    std::function<bool(std::span<const std::byte> chunk, std::optional<std::uint64_t> length)>;

class HttpClient {
public:
    // Fails with libcurl's text when its handles cannot be created.
    [[nodiscard]] static std::expected<std::unique_ptr<HttpClient>, Error>
    create(HttpClientOptions options);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Plain GET of `url`. Requests through one client run one at a time and share its
    // connection pool. `should_abandon` is polled every `poll` while waiting.
    [[nodiscard]] HttpOutcome get(const std::string &url, const AbandonCheck &should_abandon,
                                  std::chrono::milliseconds poll = std::chrono::milliseconds(100));

    // The same GET, but the body of a 2xx response goes to `chunks` instead of being kept (the
    // answered HttpResponse then has an empty body); other statuses keep theirs as `get` does.
    [[nodiscard]] HttpOutcome
    get_streamed(const std::string &url, const BodyChunks &chunks,
                 const AbandonCheck &should_abandon,
                 std::chrono::milliseconds poll = std::chrono::milliseconds(100));

private:
    struct Handles;
    explicit HttpClient(std::unique_ptr<Handles> handles);
    [[nodiscard]] HttpOutcome perform(const std::string &url, const BodyChunks *chunks,
                                      const AbandonCheck &should_abandon,
                                      std::chrono::milliseconds poll);

    std::mutex m_lock; // one request at a time per client
    std::unique_ptr<Handles> m_handles;
};

} // namespace quillmark
