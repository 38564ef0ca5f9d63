// A loopback fake of the historical candle feed: generated day files, scripted faults, a request
// log.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/settings.hpp"
#include "market_data/dates.hpp"
#include "platform/lzma.hpp"

namespace quillmark::fakes {

// One scripted answer. Scripts of a path are used in order; afterwards the path is served normally.
struct FeedReply {
    int status = 200;
    std::optional<std::string> retry_after;
    std::chrono::milliseconds delay{0}; // before the status line is sent
    bool drop = false;                  // close the connection without answering
    bool short_body = false;            // announce the whole body, send half, close
    std::size_t oversized_bytes = 0;    // instead: a 200 with this many filler bytes
    bool announce_length = true;        // of the oversized body; false: sent until close
};

[[nodiscard]] FeedReply answer_status(int status, std::optional<std::string> retry_after = {});
[[nodiscard]] FeedReply answer_dropped();
[[nodiscard]] FeedReply answer_cut_short();
[[nodiscard]] FeedReply answer_held(std::chrono::milliseconds delay);
[[nodiscard]] FeedReply answer_oversized(std::size_t bytes, bool announce_length);

struct FeedRequest {
    std::string path;
    std::string user_agent;
    int client_port = 0;
    std::vector<std::string> header_names; // lower case, in arrival order
};

// Uncompressed feed records (24 bytes each, big-endian) of one generated day: one record per
// minute, flat prices (bid 1.08765 for five-decimal codes, ask two points above).
[[nodiscard]] std::vector<std::byte> flat_day_records(const std::string &code, Day day,
                                                      const std::string &side);

// Uncompressed feed records of one day whose prices walk randomly from `points` (updated to
// the day's last close), with realistic minute ranges and volumes: compressed, about the size
// of the feed's own day files.
[[nodiscard]] std::vector<std::byte> walk_day_records(std::mt19937 &random, std::uint32_t &points);

// One big-endian feed record.
void append_feed_record(std::vector<std::byte> &out, std::uint32_t second, std::uint32_t open,
                        std::uint32_t close, std::uint32_t low, std::uint32_t high, float volume);

// The feed path of a day: /datafeed/<CODE>/<YYYY>/<MM zero-based>/<DD>/<SIDE>_candles_min_1.bi5.
[[nodiscard]] std::string feed_path(const std::string &code, Day day, const std::string &side);

// The candle service's path of a finished day: /v1/candles/minute/<CODE>/<SIDE>/<Y>/<M>/<D>.
[[nodiscard]] std::string candle_service_path(const std::string &code, Day day,
                                              const std::string &side);

// The path `service` serves a day at.
[[nodiscard]] std::string service_path(FeedService service, const std::string &code, Day day,
                                       const std::string &side);

// The candle service's answer holding the candles of uncompressed feed records of `code` for
// `day`: the first record is the base, each later one a difference from its predecessor.
[[nodiscard]] std::vector<std::byte> candle_service_body(const std::vector<std::byte> &records,
                                                         Day day, const std::string &code);

class FeedFake {
public:
    // Listens on 127.0.0.1 at `port` (0 picks a free one).
    explicit FeedFake(int port = 0);
    ~FeedFake();
    FeedFake(const FeedFake &) = delete;
    FeedFake &operator=(const FeedFake &) = delete;

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::string origin() const;
    // The root address a client of `service` is given: the day files below the origin, the
    // candle service below <origin>/v1.
    [[nodiscard]] std::string root(FeedService service) const;

    void script(const std::string &path, std::vector<FeedReply> replies);
    // Serves `body` (already compressed, or any bytes) for `path` instead of a generated day.
    void set_body(const std::string &path, std::vector<std::byte> body);
    // Serves the uncompressed feed `records` as one side of `day` in both services' forms.
    void set_day_records(const std::string &code, Day day, const std::string &side,
                         const std::vector<std::byte> &records);
    // Serves 404 for `path`.
    void set_missing(const std::string &path);
    // Serves 404 for every path that has no body of its own.
    void set_all_missing();
    // Serves 404 for both sides of `day` of `code`, in both services' forms.
    void set_missing_day(const std::string &code, Day day);
    // Holds every answer that has no scripted reply for `delay` before sending it.
    void set_reply_delay(std::chrono::milliseconds delay);
    // Generated days walk randomly (the same walk for the same day and side every time) instead
    // of staying flat.
    void set_walking_prices();
    // Which container form generated days use.
    void set_form(LzmaSizeForm form);

    [[nodiscard]] std::vector<FeedRequest> requests() const;
    void clear_requests();
    // Filler bytes of oversized answers the client took before it dropped the connection.
    [[nodiscard]] std::size_t oversized_bytes_sent() const { return m_oversized_sent.load(); }

private:
    void accept_loop();
    void serve(int fd, int client_port);
    void send_oversized(int fd, const FeedReply &reply);
    [[nodiscard]] std::vector<std::byte> generated_body(const std::string &path, int &status);

    int m_listen_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::size_t> m_oversized_sent{0};
    mutable std::mutex m_lock; // guards everything below
    std::map<std::string, std::vector<FeedReply>> m_scripts;
    std::map<std::string, std::vector<std::byte>> m_bodies;
    std::set<std::string> m_missing;
    std::set<std::pair<std::string, Day>> m_missing_days;
    std::chrono::milliseconds m_reply_delay{0};
    bool m_all_missing = false;
    bool m_walking = false;
    std::map<std::string, std::vector<std::byte>> m_generated; // compressed, by path
    LzmaSizeForm m_form = LzmaSizeForm::KnownSizeNoEndMarker;
    std::vector<FeedRequest> m_requests;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};

} // namespace quillmark::fakes
