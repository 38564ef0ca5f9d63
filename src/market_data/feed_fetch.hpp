// Fetching one feed day file: the request, bounded retries with back-off, waits a cancel cuts
// short.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/app_state.hpp"
#include "bridge/json.hpp"
#include "bridge/settings.hpp"
#include "market_data/dates.hpp"
#include "platform/http_client.hpp"

#include "platform/error.hpp"

namespace quillmark {

// The payload of the `dukascopy-progress` event. The series it names (feed code, price type,
// profile) lets a page tell apart the downloads of several profiles.
struct DownloadProgress {
    std::string stage;
    std::uint64_t completed_days = 0;
    std::uint64_t total_days = 0;
    std::uint64_t candles = 0;
    std::uint64_t downloaded_bytes = 0;
    std::string current_date;
    std::string symbol;
    std::string price_type;
    std::optional<std::string> profile_id;
};

[[nodiscard]] Json progress_to_json(const DownloadProgress &progress);

using ProgressSink = std::function<void(const DownloadProgress &)>;
// Sleeps one slice of a wait (at most 100 ms); injectable so tests never wait for real.
using Sleeper = std::function<void(std::chrono::milliseconds)>;
using CancelCheck = std::function<bool()>;

inline constexpr int fetch_attempts = 3;
inline constexpr std::string_view download_user_agent =
    "Quillmark-Trading/1.0 Dukascopy-local-test";

// The context's one download client (created on first use, kept for the context's life).
[[nodiscard]] std::expected<std::shared_ptr<HttpClient>, Error>
download_client(MarketState &market);

// The feed's address of one day file below `origin`.
[[nodiscard]] std::string dukascopy_day_url(std::string_view origin, std::string_view code, Day day,
                                            std::string_view side);

// Where `feed` serves one side of `day`: the day file, or the candle service's day (the current,
// unfinished period from the day's start when `day` is `today` or later).
[[nodiscard]] std::string feed_day_url(const FeedSource &feed, std::string_view code, Day day,
                                       std::string_view side, Day today);

// Back-off after attempt `attempt` failed: 2 s doubling per attempt, at most 60 s.
[[nodiscard]] std::chrono::milliseconds retry_backoff(int attempt);

// A Retry-After value in whole seconds, as milliseconds (saturating), or nothing when it is
// not a plain unsigned number.
[[nodiscard]] std::optional<std::chrono::milliseconds> parse_retry_after(std::string_view value);

// "503 Service Unavailable", or the code and "<unknown status code>".
[[nodiscard]] std::string status_with_reason(long status);

struct WaitCancelled {};

// Sleeps `total` in slices of at most 100 ms, checking `cancelled` before each slice.
[[nodiscard]] std::expected<void, WaitCancelled> cancellable_wait(std::chrono::milliseconds total,
                                                                  const Sleeper &sleep,
                                                                  const CancelCheck &cancelled);

// What the engine lends one fetch: its current counters for the retry notices, and where to
// send them.
struct FetchContext {
    HttpClient &client;
    std::string url;
    Day day;
    std::string_view side;
    const DownloadProgress *counters; // stage and date are ignored; the counts are reported
    ProgressSink progress;
    Sleeper sleep;
    CancelCheck cancelled;
};

struct FetchNoData {};
// Why the day could not be fetched: unreachable (no answer, or an error status after the
// retries) or damaged (an answer larger than any day's data).
using FetchFailed = Error;
struct FetchCancelled {};
using FetchOutcome = std::variant<std::vector<std::byte>, FetchNoData, FetchFailed, FetchCancelled>;

// Up to three attempts: 404 is "no data", 429 and 5xx and lost connections are retried after
// the back-off (or the server's Retry-After, clamped to 1..60 s), other statuses fail at once.
[[nodiscard]] FetchOutcome fetch_dukascopy_with_retry(const FetchContext &context);

} // namespace quillmark
