// Commands that start and stop the historical download engine.
#pragma once

#include "bridge/command.hpp"
#include "market_data/download_engine.hpp"

namespace quillmark {

// The engine's hooks as the product runs it: real sleeping, events to the calling window, the
// real pacing, and the process's shutdown as a cancel.
[[nodiscard]] EngineHooks product_engine_hooks(CallContext &ctx);

// `download_dukascopy_m1` (symbol, fromDate, toDate, priceType, profileId?, forceRedownload?):
// the run's CacheSummary.
CommandResult download_dukascopy_m1(const Args &args, CallContext &ctx);

// `cancel_dukascopy_download` (profileId?): null.
CommandResult cancel_dukascopy_download(const Args &args, CallContext &ctx);

} // namespace quillmark
