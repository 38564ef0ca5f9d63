// The historical download engine: fills the shared candle cache over a range of UTC days.
#include "market_data/download_engine.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <thread>
#include <vector>

#include "market_data/bi5_decoder.hpp"
#include "market_data/candle_service.hpp"
#include "market_data/coverage_index.hpp"
#include "market_data/dates.hpp"
#include "market_data/market_state.hpp"
#include "market_data/profile_data.hpp"
#include "platform/beneath.hpp"

namespace quillmark {
namespace fs = std::filesystem;
namespace {

using std::chrono::milliseconds;

constexpr std::int64_t window_days = 30;
constexpr std::int64_t settle_after_seconds = 107'940;

// The summary's figures, gathered day by day so a long range never sits in memory whole.
// Days arrive in ascending order and never share a timestamp, so ordering each day on its own
// orders the whole run.
class SummaryBuilder {
public:
    // One stored day's candles: ordered by timestamp, a later candle replacing an earlier one
    // of the same timestamp.
    void add_day(std::vector<Candle> candles) {
        std::stable_sort(candles.begin(), candles.end(), [](const Candle &a, const Candle &b) {
            return a.timestamp < b.timestamp;
        });
        std::vector<Candle> unique;
        unique.reserve(candles.size());
        for (const Candle &candle : candles) {
            if (!unique.empty() && unique.back().timestamp == candle.timestamp) {
                unique.back() = candle;
                ++m_duplicates;
            } else {
                unique.push_back(candle);
            }
        }
        if (unique.empty())
            return;
        m_count += unique.size();
        if (!m_first)
            m_first = unique.front();
        m_last = unique.back();
    }
    void add_invalid(std::uint64_t count) { m_invalid += count; }

    [[nodiscard]] std::uint64_t count() const { return m_count; }
    [[nodiscard]] std::uint64_t duplicates() const { return m_duplicates; }
    [[nodiscard]] std::uint64_t invalid() const { return m_invalid; }
    [[nodiscard]] const std::optional<Candle> &first() const { return m_first; }
    [[nodiscard]] const std::optional<Candle> &last() const { return m_last; }

private:
    std::uint64_t m_count = 0;
    std::uint64_t m_duplicates = 0;
    std::uint64_t m_invalid = 0;
    std::optional<Candle> m_first;
    std::optional<Candle> m_last;
};

struct RunState {
    MarketState &market;
    const DataDir &dir;
    const FeedSource &feed;
    const DownloadRequest &request;
    const EngineHooks &hooks;
    Series series;
    ProfileRef profile;
    Day from;
    Day to;
    std::shared_ptr<HttpClient> client;
    CoverageSet covered;
    DownloadProgress counters;
    SummaryBuilder summary;
    bool refresh = false;
    bool bookkeeping_due = false; // days were covered since the bookkeeping was last written
    std::chrono::steady_clock::time_point bookkeeping_written = std::chrono::steady_clock::now();
};

// A run's steps answer the page's rejection: a failure with its text and kind, or the cancel.
using Step = std::expected<void, CommandError>;

std::unexpected<CommandError> cancelled() {
    return reject(ErrorCode::Cancelled, std::string(download_cancelled_message));
}

void emit(const RunState &run, std::string_view stage, std::uint64_t completed, std::uint64_t total,
          std::uint64_t candles, std::string current) {
    if (!run.hooks.progress)
        return;
    DownloadProgress progress = run.counters; // the series and the bytes so far
    progress.stage = stage;
    progress.completed_days = completed;
    progress.total_days = total;
    progress.candles = candles;
    progress.current_date = std::move(current);
    run.hooks.progress(progress);
}

bool cancel_seen(const RunState &run) {
    return run.market.cancel_requested.load() || (run.hooks.stop && run.hooks.stop());
}

Step wait(const RunState &run, milliseconds total) {
    if (!cancellable_wait(total, run.hooks.sleep, [&run] { return cancel_seen(run); }))
        return cancelled();
    return {};
}

Step write_bookkeeping(RunState &run) {
    std::lock_guard lock(run.market.bookkeeping);
    if (auto ok = write_coverage_index(run.dir, std::nullopt, run.series, run.covered); !ok) {
        return ok;
    }
    return update_profile_manifest(run.dir, run.profile, run.series, run.from, run.to, run.covered);
}

// Writes the days covered since the last write, if any.
Step flush_bookkeeping(RunState &run) {
    if (!run.bookkeeping_due)
        return {};
    run.bookkeeping_due = false;
    run.bookkeeping_written = std::chrono::steady_clock::now();
    return write_bookkeeping(run);
}

// Covers a day whose file is whole; the bookkeeping follows in batches.
Step cover_stored_day(RunState &run, Day day) {
    run.covered.insert(day);
    run.bookkeeping_due = true;
    // Rewriting both files after every day would make long ranges quadratic.
    if (std::chrono::steady_clock::now() - run.bookkeeping_written < run.hooks.bookkeeping_interval)
        return {};
    return flush_bookkeeping(run);
}

std::vector<std::string_view> sides_of(PriceType type) {
    switch (type) {
    case PriceType::Bid:
        return {"BID"};
    case PriceType::Ask:
        return {"ASK"};
    case PriceType::Mid:
        return {"BID", "ASK"};
    }
    return {};
}

// The feed's answer for one side of a day, as fetched.
struct SideAnswer {
    std::string_view side;
    std::vector<std::byte> bytes;
};
// The answers of every side of `day`; nothing when a side has no data.
using DayAnswers = std::vector<SideAnswer>;

std::expected<std::optional<DayAnswers>, CommandError> fetch_day(RunState &run, Day day) {
    DayAnswers answers;
    for (std::string_view side : sides_of(run.series.price_type)) {
        FetchContext context{*run.client,
                             feed_day_url(run.feed, run.series.code, day, side, today_utc()),
                             day,
                             side,
                             &run.counters,
                             run.hooks.progress,
                             run.hooks.sleep,
                             [&run] { return cancel_seen(run); }};
        FetchOutcome outcome = fetch_dukascopy_with_retry(context);
        if (std::holds_alternative<FetchCancelled>(outcome))
            return cancelled();
        if (auto *failed = std::get_if<FetchFailed>(&outcome)) {
            return std::unexpected(in_context(
                run.series.code + " " + format_day(day) + " " + std::string(side) + ": ", *failed));
        }
        if (std::holds_alternative<FetchNoData>(outcome))
            return std::nullopt;
        auto &bytes = std::get<std::vector<std::byte>>(outcome);
        if (cancel_seen(run))
            return cancelled();
        run.counters.downloaded_bytes += bytes.size();
        answers.push_back({side, std::move(bytes)});
    }
    return answers;
}

std::expected<void, Error> merge_with_stored(const fs::path &root, const fs::path &path,
                                             std::vector<Candle> &candles) {
    if (!is_file_beneath(root, path))
        return {};
    auto stored = read_cached_candles(root, path);
    if (!stored)
        return std::unexpected(stored.error());
    std::map<std::int64_t, Candle> merged;
    for (const Candle &candle : *stored)
        merged.insert_or_assign(candle.timestamp, candle);
    for (const Candle &candle : candles)
        merged.insert_or_assign(candle.timestamp, candle);
    candles.clear();
    for (const auto &[timestamp, candle] : merged)
        candles.push_back(candle);
    return {};
}

std::expected<void, Error> mark_settled(const RunState &run, Day day,
                                        std::int64_t latest_timestamp) {
    if (!is_day_settled(day, std::chrono::system_clock::now(), latest_timestamp))
        return {};
    QUILLMARK_TRY(path, freshness_path(run.dir, run.series.code));
    std::set<std::string> fresh = read_freshness_record(*run.dir, path);
    fresh.insert(format_day(day));
    return write_freshness_record(*run.dir, path, fresh);
}

// One fetched day on its way to the cache. Decoding and writing run on a thread of their own
// while the next days are fetched, one request at a time.
struct DayJob {
    fs::path root; // the data folder
    fs::path file;
    FeedService service;
    std::string code;
    Day day;
    bool refresh = false;
    DayAnswers answers;
};

// What a stored day leaves for the run's bookkeeping: its candles as stored (none when the feed
// had none), the last fetched timestamp (before stored candles were merged in), which decides
// whether the day is settled, and how many inconsistent candles were dropped.
struct StoredDay {
    std::vector<Candle> candles;
    std::int64_t latest = 0;
    std::uint64_t invalid = 0;
};

std::expected<StoredDay, Error> store_day(const DayJob &job) {
    std::vector<std::vector<Candle>> sides;
    for (const SideAnswer &answer : job.answers) {
        auto candles = job.service == FeedService::Candles
                           ? decode_candle_service_day(answer.bytes, job.day, answer.side)
                           : decode_dukascopy_bi5(answer.bytes, job.day, job.code);
        if (!candles)
            return std::unexpected(candles.error());
        sides.push_back(std::move(*candles));
    }
    StoredDay stored;
    if (sides.size() == 2)
        stored.candles = mid_candles(sides[0], sides[1]);
    else if (sides.size() == 1)
        stored.candles = std::move(sides.front());
    stored.invalid =
        std::erase_if(stored.candles, [](const Candle &c) { return !is_consistent(c); });
    if (stored.candles.empty())
        return stored;
    stored.latest = stored.candles.back().timestamp;
    if (job.refresh) {
        QUILLMARK_TRY_VOID(merge_with_stored(job.root, job.file, stored.candles));
    }
    QUILLMARK_TRY_VOID(write_cached_candles(job.root, job.file, stored.candles));
    return stored;
}

// Days being decoded and written, oldest first. A few at a time keep both CPUs busy while memory
// stays flat.
constexpr std::size_t max_days_in_flight = 3;

// Each day is decoded and written by a thread of its own; a deque keeps every day where it is
// while later ones are added and earlier ones removed.
struct DayInFlight {
    Day day;
    std::expected<StoredDay, Error> stored;
    std::jthread worker; // last, so it is joined before the result goes away
};
using DaysInFlight = std::deque<DayInFlight>;

// A day the feed has no data for has nothing to store: it waits in line without a thread.
Step start_day(RunState &run, Day day, std::optional<DayAnswers> answers, DaysInFlight &in_flight) {
    if (!answers) {
        in_flight.emplace_back(day, StoredDay{});
        return {};
    }
    auto path = dukascopy_day_path(run.dir, std::nullopt, run.series, day);
    if (!path)
        return std::unexpected(path.error());
    DayJob job{*run.dir, std::move(*path), run.feed.service,   run.series.code,
               day,      run.refresh,      std::move(*answers)};
    DayInFlight &slot = in_flight.emplace_back(day);
    slot.worker = std::jthread([&slot, job = std::move(job)] { slot.stored = store_day(job); });
    return {};
}

void count_completed_day(RunState &run, Day day) {
    ++run.counters.completed_days;
    emit(run, "downloading", run.counters.completed_days, run.counters.total_days,
         run.counters.candles, format_day(day));
}

// Waits for the oldest day in flight and records it: only a day whose file is whole on disk is
// added to the coverage index.
Step finish_oldest_day(RunState &run, DaysInFlight &in_flight) {
    if (in_flight.front().worker.joinable())
        in_flight.front().worker.join();
    const Day day = in_flight.front().day;
    auto stored = std::move(in_flight.front().stored);
    in_flight.pop_front();
    if (!stored)
        return std::unexpected(stored.error());
    run.summary.add_invalid(stored->invalid);
    if (!stored->candles.empty()) {
        if (run.refresh) {
            if (auto ok = mark_settled(run, day, stored->latest); !ok)
                return ok;
        }
        if (auto ok = cover_stored_day(run, day); !ok)
            return ok;
        run.counters.candles += stored->candles.size();
        run.summary.add_day(std::move(stored->candles));
    }
    count_completed_day(run, day);
    return {};
}

// Waits for every day still in flight, in order. Days stored after a failed one are recorded
// too: they are on disk. The first failure is the answer.
Step finish_all_days(RunState &run, DaysInFlight &in_flight) {
    Step first = {};
    while (!in_flight.empty()) {
        if (auto ok = finish_oldest_day(run, in_flight); !ok && first)
            first = ok;
    }
    return first;
}

Step fetch_days(RunState &run, const std::vector<Day> &days, DaysInFlight &in_flight) {
    std::optional<Day> window_start;
    for (std::size_t i = 0; i < days.size(); ++i) {
        const Day day = days[i];
        // Windows of 30 calendar days from fromDate; a pause separates two non-empty windows.
        const Day start =
            run.from + std::chrono::days((day - run.from).count() / window_days * window_days);
        if (window_start && *window_start != start) {
            if (auto ok = wait(run, run.hooks.pacing.between_windows); !ok)
                return ok;
        }
        window_start = start;
        if (cancel_seen(run))
            return cancelled();
        auto answers = fetch_day(run, day);
        if (!answers)
            return std::unexpected(answers.error());
        while (in_flight.size() >= max_days_in_flight) {
            if (auto ok = finish_oldest_day(run, in_flight); !ok)
                return ok;
        }
        if (auto ok = start_day(run, day, std::move(*answers), in_flight); !ok)
            return ok;
        if (i + 1 < days.size()) {
            if (auto ok = wait(run, run.hooks.pacing.after_day); !ok)
                return ok;
        }
    }
    return {};
}

struct ParsedRequest {
    Series series;
    Day from;
    Day to;
};

std::expected<ParsedRequest, CommandError> check_request(const DownloadRequest &request) {
    QUILLMARK_TRY(code, normalize_dukascopy_symbol(request.symbol));
    auto from = parse_day(request.from_date);
    auto to = from ? parse_day(request.to_date) : std::nullopt;
    if (!from || !to)
        return reject(ErrorCode::InvalidArgs, "Use dates in YYYY-MM-DD format.");
    if (*to < *from)
        return reject(ErrorCode::InvalidArgs, "End date must be on or after the start date.");
    if ((*to - *from).count() >= max_range_days) {
        return reject(ErrorCode::InvalidArgs,
                      "Choose a range of up to 10 calendar years per download.");
    }
    QUILLMARK_TRY(type, parse_price_type(request.price_type));
    return ParsedRequest{{code, type}, *from, *to};
}

} // namespace

bool is_day_settled(Day day, std::chrono::system_clock::time_point now,
                    std::int64_t latest_timestamp) {
    const std::int64_t start = day_start_seconds(day);
    if (latest_timestamp >= start + last_minute_offset)
        return true;
    if (day >= std::chrono::floor<std::chrono::days>(now))
        return false;
    const std::int64_t now_seconds =
        std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    return now_seconds >= start + settle_after_seconds;
}

std::expected<CacheSummary, CommandError>
download_dukascopy_range(MarketState &market, const DataDir &dir, const FeedSource &feed,
                         const DownloadRequest &request, const EngineHooks &hooks) {
    QUILLMARK_TRY(parsed, check_request(request));
    const bool take_busy = request.busy == BusyOwnership::TakeForRun;
    const std::optional<BusyClaim> claim =
        take_busy ? BusyClaim::take(market, MarketOperation::Download) : std::nullopt;
    if (take_busy) {
        if (!claim) {
            return reject(ErrorCode::Busy,
                          "Historical market data is already being downloaded or changed. Wait "
                          "for it to finish and try again.");
        }
    }
    const ProfileRef profile =
        request.profile_id ? ProfileRef(*request.profile_id) : ProfileRef(std::nullopt);
    if (!begin_download_run(market, profile))
        return reject(ErrorCode::Cancelled, "Profile creation cancelled.");
    const auto started = std::chrono::steady_clock::now();
    QUILLMARK_TRY(client, download_client(market));

    RunState run{market,    dir,
                 feed,      request,
                 hooks,     parsed.series,
                 profile,   parsed.from,
                 parsed.to, client,
                 {},        {},
                 {},        request.refresh_days.has_value()};
    run.counters.symbol = run.series.code;
    run.counters.price_type = price_type_name(run.series.price_type);
    run.counters.profile_id = request.profile_id;
    const auto range_days = static_cast<std::uint64_t>((run.to - run.from).count() + 1);
    emit(run, "checking_cache", 0, range_days, 0, request.from_date);
    {
        std::lock_guard lock(market.bookkeeping);
        QUILLMARK_TRY_VOID(migrate_profile_candle_files(dir, profile, run.series));
        auto covered = load_coverage_index(dir, std::nullopt, run.series);
        if (!covered)
            return std::unexpected(covered.error());
        run.covered = std::move(*covered);
    }

    std::vector<Day> fetch_list;
    for (Day day = run.from; day <= run.to; day += std::chrono::days(1)) {
        if (is_closed_saturday(run.series.code, day)) {
            run.covered.insert(day);
            continue;
        }
        const bool refresh = request.refresh_days && request.refresh_days->contains(day);
        if (request.force_redownload || !run.covered.contains(day) || refresh) {
            fetch_list.push_back(day);
        }
    }
    run.counters.total_days = fetch_list.size();
    emit(run, "downloading", 0, fetch_list.size(), 0,
         fetch_list.empty() ? request.from_date : format_day(fetch_list.front()));

    DaysInFlight in_flight;
    auto fetched = fetch_days(run, fetch_list, in_flight);
    // Days in flight are waited for on every way out, and every stored day is written to the
    // bookkeeping; a day's failure comes first, as its day came first.
    auto days_done = finish_all_days(run, in_flight);
    auto recorded = flush_bookkeeping(run);
    if (!days_done)
        return std::unexpected(days_done.error());
    if (!fetched)
        return std::unexpected(fetched.error());
    if (!recorded)
        return std::unexpected(recorded.error());

    const std::uint64_t finished = std::max<std::uint64_t>(fetch_list.size(), 1);
    emit(run, "processing", fetch_list.size(), finished, run.counters.candles, request.to_date);
    std::vector<std::string> missing;
    for (Day day = run.from; day <= run.to; day += std::chrono::days(1)) {
        if (!run.covered.contains(day))
            missing.push_back(format_day(day));
    }
    emit(run, "saving", fetch_list.size(), finished, run.summary.count(), request.to_date);

    std::string lower_code = run.series.code;
    for (char &c : lower_code) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    const std::string type_name(price_type_name(run.series.price_type));
    CacheSummary summary{
        .id = "daily_" + lower_code + "_" + type_name,
        .source = "Dukascopy",
        .symbol = run.series.code,
        .price_type = type_name,
        .timeframe = "1m",
        .from_date = request.from_date,
        .to_date = request.to_date,
        .candle_count = run.summary.count(),
        .missing_days = std::move(missing),
        .duplicate_count = run.summary.duplicates(),
        .invalid_count = run.summary.invalid(),
        .downloaded_bytes = run.counters.downloaded_bytes,
        .stored_bytes = run.summary.count() * day_file_record_size,
        .duration_ms = static_cast<std::uint64_t>(
            std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started)
                .count()),
        .created_at = now_rfc3339(),
        .first = run.summary.first(),
        .last = run.summary.last(),
    };
    QUILLMARK_TRY_VOID(write_bookkeeping(run));
    emit(run, "complete", fetch_list.size(), finished, run.summary.count(), request.to_date);
    return summary;
}

} // namespace quillmark
