// The feed's compressed day files turned into candles, and mid candles from bid and ask.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "market_data/candle.hpp"
#include "market_data/dates.hpp"

#include "platform/error.hpp"

namespace quillmark {

inline constexpr std::string_view truncated_feed_file_message =
    "Dukascopy returned a truncated candle file.";

// Decompresses one feed day file of `code` fetched for `day` and answers its candles in record
// order: records past the day's last second and records whose four prices are zero are left
// out; nothing is sorted or checked for consistency.
[[nodiscard]] std::expected<std::vector<Candle>, Error>
decode_dukascopy_bi5(std::span<const std::byte> bytes, Day day, std::string_view code);

// The candles of already decompressed feed records (a multiple of 24 bytes, big-endian).
[[nodiscard]] std::expected<std::vector<Candle>, Error>
parse_feed_records(std::span<const std::byte> records, Day day, std::string_view code);

// Averages of bid and ask candles that share a timestamp, in bid order; unmatched ones are
// dropped, and of ask candles sharing a timestamp the later one counts.
[[nodiscard]] std::vector<Candle> mid_candles(std::span<const Candle> bid,
                                              std::span<const Candle> ask);

[[nodiscard]] Candle merge_mid_candle(const Candle &bid, const Candle &ask);

} // namespace quillmark
