// The shared candle cache as the page sees it: the listing, cached days, and deleting a series.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "bridge/command.hpp"
#include "market_data/day_files.hpp"
#include "market_data/records.hpp"

#include "platform/error.hpp"

namespace quillmark {

// One summary per cached series, newest `createdAt` first: summary files below the shared root
// and one entry per coverage index whose days still have day files (an index entry replaces
// the summary files of its series).
[[nodiscard]] std::expected<std::vector<CacheSummary>, Error>
list_cached_series(const DataDir &dir);

// `list_dukascopy_cache`: the listing as an array.
CommandResult list_dukascopy_cache(const Args &args, CallContext &ctx);

// `cached_dukascopy_days` (symbol, fromDate, toDate): the days of the shared mid series held.
CommandResult cached_dukascopy_days(const Args &args, CallContext &ctx);

// `delete_dukascopy_cache` (id): removes one series everywhere it is kept, or the summary files
// whose own id is `id`.
CommandResult delete_dukascopy_cache(const Args &args, CallContext &ctx);

} // namespace quillmark
