// The replay's candle feed: one-minute candles of a time range read from the shared cache.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bridge/command.hpp"
#include "market_data/day_files.hpp"

#include "platform/error.hpp"

namespace quillmark {

struct CandleRangeRequest {
    std::string symbol;
    std::string price_type;
    std::int64_t from_ms = 0;
    std::int64_t to_ms = 0;
    std::optional<std::string> profile_id;
};

// The cached candles of the range, ascending, one per timestamp (a later record of a timestamp
// replacing an earlier one), both ends included. While no download holds the busy flag the
// profile's bookkeeping (migration, coverage check, manifest) is brought up to date first. A long
// range's day files are read on `helpers` too.
[[nodiscard]] std::expected<std::vector<Candle>, Error>
read_m1_candles(MarketState &market, const DataDir &dir, const CandleRangeRequest &request,
                TaskRunner &helpers);

// Room for a range read's candles: `room_for(count)` answers room for the `count` candles the day
// files of the range hold, and is asked again only when a day file grew meanwhile.
using CandleRoomFor = std::function<std::span<Candle>(std::size_t count)>;

// read_m1_candles into room the caller owns (a reply's bytes): the candles are written to the
// start of the last room handed out; answers how many there are.
[[nodiscard]] std::expected<std::size_t, Error>
read_m1_candles_into(MarketState &market, const DataDir &dir, const CandleRangeRequest &request,
                     TaskRunner &helpers, const CandleRoomFor &room_for);

// The range `read_dukascopy_m1`'s arguments ask for.
[[nodiscard]] CandleRangeRequest candle_range_request(const Args &args);

// `read_dukascopy_m1` (symbol, priceType, fromMs, toMs, profileId?): an array of Candle.
CommandResult read_dukascopy_m1(const Args &args, CallContext &ctx);

// `read_dukascopy_m1_bytes` (the same arguments): the same candles as a bytes reply of
// day-file records (48 bytes each, little-endian: Unix seconds as a 64-bit integer, then open,
// high, low, close and volume as 64-bit floats).
CommandResult read_dukascopy_m1_bytes(const Args &args, CallContext &ctx);

} // namespace quillmark
