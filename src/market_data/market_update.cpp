// Bringing one instrument's cached mid candles up to date around a trade.
#include "market_data/market_update.hpp"

#include <algorithm>

#include "bridge/settings.hpp"
#include "market_data/cache_listing.hpp"
#include "market_data/coverage_index.hpp"
#include "market_data/dates.hpp"
#include "market_data/download_commands.hpp"
#include "market_data/market_state.hpp"

namespace quillmark {
namespace fs = std::filesystem;
namespace {

// The engine refuses ranges of 3,653 days or more, so an update reaches back at most this far.
constexpr std::chrono::days widest_reach{3'652};

bool is_complete(Day day, const std::vector<Candle> &candles) {
    return !candles.empty() &&
           candles.back().timestamp >= day_start_seconds(day) + last_minute_offset;
}

} // namespace

Json market_update_to_json(const MarketUpdateResult &r) {
    Json out = Json::object();
    out["symbol"] = r.symbol;
    out["latestTimestamp"] = r.latest_timestamp ? Json(*r.latest_timestamp) : Json(nullptr);
    out["requestedFrom"] = r.requested_from;
    out["requestedTo"] = r.requested_to;
    Json missing = Json::array();
    for (const std::string &day : r.missing_days)
        missing.push_back(day);
    out["missingDays"] = std::move(missing);
    return out;
}

std::expected<MarketUpdateResult, CommandError>
update_market(MarketState &market, const DataDir &dir, const FeedSource &feed,
              const std::string &symbol, const std::optional<std::string> &trade_date, Day today,
              const EngineHooks &hooks) {
    const auto claim = BusyClaim::take(market, MarketOperation::Download);
    if (!claim) {
        return reject(ErrorCode::Busy,
                      "Another market-data operation is running. Wait for it to finish.");
    }
    QUILLMARK_TRY(code, normalize_dukascopy_symbol(symbol));
    std::optional<Day> trade;
    if (trade_date) {
        trade = parse_day(*trade_date);
        if (!trade)
            return reject(ErrorCode::InvalidArgs, "Use dates in YYYY-MM-DD format.");
    }
    const Series series{code, PriceType::Mid};
    CoverageSet covered;
    {
        std::lock_guard lock(market.bookkeeping);
        auto loaded = load_coverage_index(dir, std::nullopt, series);
        if (!loaded)
            return std::unexpected(loaded.error());
        covered = std::move(*loaded);
    }
    QUILLMARK_TRY(folder, market_series_dir(dir, std::nullopt, series));
    SeriesDayReader files(*dir, folder);
    std::vector<Day> cached;
    for (Day day : covered) {
        if (day <= today && files.has_day(day))
            cached.push_back(day);
    }
    const Day base = cached.empty() ? today - std::chrono::days(29) : cached.back();
    Day first = (trade && !covered.contains(*trade) && *trade < base) ? *trade : base;
    first = std::min(first, today);
    QUILLMARK_TRY(pending_path, pending_update_path(dir, code));
    if (auto pending = read_pending_update(*dir, pending_path))
        first = std::min(first, *pending);
    // A start the engine would refuse could never succeed and would fail every later update.
    first = std::max(first, today - widest_reach);

    QUILLMARK_TRY(fresh_path, freshness_path(dir, code));
    const std::set<std::string> fresh = read_freshness_record(*dir, fresh_path);
    std::set<Day> refresh;
    const Day yesterday = today - std::chrono::days(1);
    for (Day day : cached) {
        if (day < first && day < yesterday)
            continue;
        std::vector<Candle> candles;
        QUILLMARK_TRY_VOID(files.append_day(day, candles));
        if (!is_complete(day, candles) && !fresh.contains(format_day(day))) {
            refresh.insert(day);
            first = std::min(first, day);
        }
    }
    first = std::max(first, today - widest_reach);

    QUILLMARK_TRY_VOID(write_pending_update(*dir, pending_path, first));
    DownloadRequest request{.symbol = code,
                            .from_date = format_day(first),
                            .to_date = format_day(today),
                            .price_type = "mid",
                            .profile_id = std::nullopt,
                            .force_redownload = false,
                            .busy = BusyOwnership::HeldByCaller,
                            .refresh_days = std::move(refresh)};
    QUILLMARK_TRY(summary, download_dukascopy_range(market, dir, feed, request, hooks));
    std::optional<Day> earliest_missing;
    if (!summary.missing_days.empty())
        earliest_missing = parse_day(summary.missing_days.front());
    QUILLMARK_TRY_VOID(write_pending_update(*dir, pending_path, earliest_missing));
    auto listing = list_cached_series(dir);
    if (!listing)
        return std::unexpected(listing.error());
    std::optional<std::int64_t> latest;
    for (const CacheSummary &entry : *listing) {
        if (entry.symbol == code && entry.price_type == "mid" && entry.last) {
            latest = std::max(latest.value_or(entry.last->timestamp), entry.last->timestamp);
        }
    }
    return MarketUpdateResult{code, latest, format_day(first), format_day(today),
                              std::move(summary.missing_days)};
}

CommandResult update_dukascopy_market(const Args &args, CallContext &ctx) {
    auto result =
        update_market(ctx.app.market, ctx.app.data_dir, ctx.app.settings.feed, args.text("symbol"),
                      args.optional_text("tradeDate"), today_utc(), product_engine_hooks(ctx));
    if (!result)
        return std::unexpected(result.error());
    return market_update_to_json(*result);
}

} // namespace quillmark
