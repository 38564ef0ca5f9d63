// Bringing one instrument's cached mid candles up to date around a trade.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command.hpp"
#include "market_data/download_engine.hpp"

namespace quillmark {

struct MarketUpdateResult {
    std::string symbol;
    std::optional<std::int64_t> latest_timestamp;
    std::string requested_from;
    std::string requested_to;
    std::vector<std::string> missing_days;
};

[[nodiscard]] Json market_update_to_json(const MarketUpdateResult &result);

// Works out the first day to refresh (last cached day, incomplete cached days, an uncached trade
// date, a pending day of an earlier update; never before the engine's ten-year span), runs the
// engine in refresh mode from there through `today` and records where the next update starts.
// Refused with kind busy while another market-data operation runs.
[[nodiscard]] std::expected<MarketUpdateResult, CommandError>
update_market(MarketState &market, const DataDir &dir, const FeedSource &feed,
              const std::string &symbol, const std::optional<std::string> &trade_date, Day today,
              const EngineHooks &hooks);

// `update_dukascopy_market` (symbol, tradeDate?): a MarketUpdateResult.
CommandResult update_dukascopy_market(const Args &args, CallContext &ctx);

} // namespace quillmark
