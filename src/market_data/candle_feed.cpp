// The replay's candle feed: one-minute candles of a time range read from the shared cache.
#include "market_data/candle_feed.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include "bridge/reply.hpp"
#include "market_data/candle_json.hpp"
#include "market_data/coverage_index.hpp"
#include "market_data/download_engine.hpp"
#include "market_data/market_state.hpp"
#include "market_data/profile_data.hpp"
#include "platform/huge_pages.hpp"
#include "platform/kept_room.hpp"

namespace quillmark {
namespace fs = std::filesystem;
namespace {

std::int64_t saturating_ms(std::int64_t seconds) {
    std::int64_t ms = 0;
    if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &ms)) {
        return seconds < 0 ? std::numeric_limits<std::int64_t>::min()
                           : std::numeric_limits<std::int64_t>::max();
    }
    return ms;
}

std::expected<void, std::string> keep_bookkeeping_current(MarketState &market, const DataDir &dir,
                                                          ProfileRef profile, const Series &series,
                                                          Day from, Day to) {
    std::lock_guard lock(market.bookkeeping);
    // Checked under the lock: a download that starts now waits for the lock before it writes.
    if (market.busy.load() != 0)
        return {};
    if (auto ok = migrate_profile_candle_files(dir, profile, series); !ok)
        return ok;
    auto covered = load_coverage_index(dir, std::nullopt, series);
    if (!covered)
        return std::unexpected(covered.error());
    return update_profile_manifest(dir, profile, series, from, to, *covered);
}

bool timestamp_before(const Candle &a, const Candle &b) { return a.timestamp < b.timestamp; }

// The candle buffer of the last range the reader answered, for the next range read.
KeptRoom<std::vector<Candle>> &candle_room() {
    static KeptRoom<std::vector<Candle>> room;
    return room;
}

} // namespace

std::expected<std::vector<Candle>, std::string>
read_m1_candles(MarketState &market, const DataDir &dir, const CandleRangeRequest &request) {
    if (request.to_ms < request.from_ms) {
        return std::unexpected("Replay end time must be after its start time.");
    }
    auto code = normalize_dukascopy_symbol(request.symbol);
    if (!code)
        return std::unexpected(code.error());
    auto type = parse_price_type(request.price_type);
    if (!type)
        return std::unexpected(type.error());
    auto from = day_of_milliseconds(request.from_ms);
    if (!from)
        return std::unexpected("Invalid replay start time.");
    auto to = day_of_milliseconds(request.to_ms);
    if (!to)
        return std::unexpected("Invalid replay end time.");
    if ((*to - *from).count() >= max_range_days)
        return std::unexpected("Choose a replay range of up to 10 calendar years.");
    const Series series{*code, *type};
    const ProfileRef profile =
        request.profile_id ? ProfileRef(*request.profile_id) : ProfileRef(std::nullopt);
    if (auto ok = keep_bookkeeping_current(market, dir, profile, series, *from, *to); !ok) {
        return std::unexpected(ok.error());
    }
    auto folder = market_series_dir(dir, std::nullopt, series);
    if (!folder)
        return std::unexpected(folder.error());

    // Room for what the day files hold, so reading never reallocates (unless a file grows
    // meanwhile); sized from the disk, never from the requested range.
    SeriesDayReader reader(*dir, *folder);
    std::size_t stored_bytes = 0;
    for (Day day = *from; day <= *to; day += std::chrono::days(1))
        stored_bytes += reader.stored_bytes(day).value_or(0);
    const std::size_t stored_candles = stored_bytes / sizeof(Candle);
    std::vector<Candle> candles = candle_room().take(stored_candles);
    if (candles.capacity() < stored_candles) {
        candles.reserve(stored_candles);
        advise_huge_pages(candles.data(), candles.capacity() * sizeof(Candle));
    }
    // Day files are usually stored in order with one candle a minute; only when they are not do
    // the candles need sorting and repeated timestamps dropping.
    bool strictly_ascending = true;
    for (Day day = *from; day <= *to; day += std::chrono::days(1)) {
        const std::size_t day_start = candles.size();
        auto cached = reader.append_day(day, candles);
        if (!cached)
            return std::unexpected(cached.error());
        const auto day_begin = candles.begin() + static_cast<std::ptrdiff_t>(day_start);
        if (day_begin == candles.end())
            continue;
        if (day_start > 0 && !timestamp_before(day_begin[-1], *day_begin))
            strictly_ascending = false;
        if (std::adjacent_find(day_begin, candles.end(), [](const Candle &a, const Candle &b) {
                return !timestamp_before(a, b);
            }) != candles.end()) {
            strictly_ascending = false;
            std::stable_sort(day_begin, candles.end(), timestamp_before);
        }
    }
    // A stable sort keeps file order among equal timestamps, so the last of each run is the
    // candle stored last: that one wins.
    if (!strictly_ascending && !std::is_sorted(candles.begin(), candles.end(), timestamp_before)) {
        std::stable_sort(candles.begin(), candles.end(), timestamp_before);
    }
    // Sorted, so the range's ends are found by search; milliseconds grow with the timestamp.
    const auto first = std::partition_point(candles.begin(), candles.end(), [&](const Candle &c) {
        return saturating_ms(c.timestamp) < request.from_ms;
    });
    const auto past = std::partition_point(first, candles.end(), [&](const Candle &c) {
        return saturating_ms(c.timestamp) <= request.to_ms;
    });
    candles.erase(past, candles.end());
    candles.erase(candles.begin(), first);
    if (!strictly_ascending) {
        // Walked from the back, the first of each run of one timestamp is the one stored last.
        const auto kept =
            std::unique(candles.rbegin(), candles.rend(), [](const Candle &a, const Candle &b) {
                return a.timestamp == b.timestamp;
            });
        candles.erase(candles.begin(), kept.base());
    }
    return candles;
}

CandleRangeRequest candle_range_request(const Args &args) {
    return {args.text("symbol"), args.text("priceType"), args.integer("fromMs"),
            args.integer("toMs"), args.optional_text("profileId")};
}

CommandResult read_dukascopy_m1(const Args &args, CallContext &ctx) {
    auto candles = read_m1_candles(ctx.app.market, ctx.app.data_dir, candle_range_request(args));
    if (!candles)
        return std::unexpected(candles.error());
    // A year of candles is hundreds of thousands of objects: written straight to the reply text.
    RawJsonReply reply(max_candles_json_bytes(candles->size()));
    append_candles_json(reply.text(), *candles);
    candle_room().keep(std::move(*candles));
    return std::move(reply).finish();
}

CommandResult read_dukascopy_m1_bytes(const Args &args, CallContext &ctx) {
    auto candles = read_m1_candles(ctx.app.market, ctx.app.data_dir, candle_range_request(args));
    if (!candles)
        return std::unexpected(candles.error());
    // The day files' own records, as they lie in memory.
    const auto records = std::as_bytes(std::span(*candles));
    RawBytesReply reply(records.size());
    std::ranges::copy(records, reply.bytes().begin());
    candle_room().keep(std::move(*candles));
    return std::move(reply).finish();
}

} // namespace quillmark
