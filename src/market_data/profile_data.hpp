// A backtest profile's market-data bookkeeping: its manifest and the move of older candle copies.
#pragma once

#include <expected>
#include <string>

#include "bridge/command.hpp"
#include "market_data/coverage_index.hpp"

#include "platform/error.hpp"

namespace quillmark {

// Records in the profile's profile_manifest.json that it uses `series` over from..to, with the
// covered days of that range. Bad manifest content is replaced without a message. Nothing
// happens without a profile.
[[nodiscard]] std::expected<void, Error>
update_profile_manifest(const DataDir &dir, ProfileRef profile, const Series &series, Day from,
                        Day to, const CoverageSet &covered);

// Moves the profile's own day files of `series` into the shared cache (the shared file wins
// when it is whole), adds their days to the shared index, then removes the profile's copy.
[[nodiscard]] std::expected<void, Error>
migrate_profile_candle_files(const DataDir &dir, ProfileRef profile, const Series &series);

// Command `delete_backtest_profile_data` (`profileId`): removes the profile folder; null.
CommandResult delete_backtest_profile_data(const Args &args, CallContext &ctx);

} // namespace quillmark
