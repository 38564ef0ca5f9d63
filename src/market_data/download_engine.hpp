// The historical download engine: fills the shared candle cache over a range of UTC days.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <set>
#include <string>

#include "bridge/command.hpp"
#include "market_data/day_files.hpp"
#include "market_data/feed_fetch.hpp"
#include "market_data/records.hpp"

namespace quillmark {

// The longest range one download (or one replay read) covers: ten calendar years.
inline constexpr std::int64_t max_range_days = 3'653;

// The pauses that keep the request rate towards the feed low. The command always uses the
// defaults; only benchmarks pass others.
struct Pacing {
    std::chrono::milliseconds after_day{50};
    std::chrono::milliseconds between_windows{2'000};
};

// How a run reaches the outside world; the command fills it with the real ones.
struct EngineHooks {
    Sleeper sleep;
    ProgressSink progress;
    CancelCheck stop; // the process is shutting down (treated like a cancel)
    Pacing pacing;
    // Newly covered days reach the coverage index and the profile manifest at most this often
    // (and once more when the run ends). Only benchmarks pass another, to compare with a rewrite
    // after every day.
    std::chrono::milliseconds bookkeeping_interval{1'000};
};

enum class BusyOwnership { TakeForRun, HeldByCaller };

struct DownloadRequest {
    std::string symbol;
    std::string from_date;
    std::string to_date;
    std::string price_type;
    std::optional<std::string> profile_id;
    bool force_redownload = false;
    BusyOwnership busy = BusyOwnership::TakeForRun;
    // Refresh mode (the market update): days to fetch again although covered; stored days are
    // merged into their files and settled ones are added to the freshness record.
    std::optional<std::set<Day>> refresh_days;
};

// Runs one download against `feed` and answers its summary, or the rejection that ended it (of
// kind busy when another market-data operation runs, cancelled for every cancel). Days stored
// before a failure stay stored and covered.
[[nodiscard]] std::expected<CacheSummary, CommandError>
download_dukascopy_range(MarketState &market, const DataDir &dir, const FeedSource &feed,
                         const DownloadRequest &request, const EngineHooks &hooks);

// True when a day's candles are final: its last candle is at 23:59 or later, or the day is
// past and `now` is at least 29 h 59 min after its start.
[[nodiscard]] bool is_day_settled(Day day, std::chrono::system_clock::time_point now,
                                  std::int64_t latest_timestamp);

} // namespace quillmark
