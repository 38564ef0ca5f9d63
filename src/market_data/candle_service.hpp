// The feed's JSON candle service: its addresses and the strict decoding of one day's answer.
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

// A real day's answer is below 200 KB; anything past this is refused unread.
inline constexpr std::size_t max_candle_answer_bytes = std::size_t{16} * 1024 * 1024;

// The service's name of a feed code: the quote currency after a hyphen, and an index's or a
// commodity's kind after a dot: EURUSD → EUR-USD, USA30IDXUSD → USA30.IDX-USD,
// BRENTCMDUSD → BRENT.CMD-USD.
[[nodiscard]] std::string candle_service_instrument(std::string_view code);

// The service's address of one finished UTC day of one side's minute candles below `root`:
// <root>/candles/minute/<NAME>/<SIDE>/<year>/<month 1-12>/<day>, without zero padding, where
// NAME is candle_service_instrument of the feed code.
[[nodiscard]] std::string candle_service_day_url(std::string_view root, std::string_view code,
                                                 Day day, std::string_view side);

// The address of the current, unfinished period from the start of `day`:
// <root>/candles/minute/<NAME>/<SIDE>?from=<epoch ms>.
[[nodiscard]] std::string candle_service_current_url(std::string_view root, std::string_view code,
                                                     Day day, std::string_view side);

// The candles of one answer fetched for `day` and `side`, in answer order; candles whose four
// prices are zero are left out, nothing is sorted or checked for consistency (as with the day
// files). Anything but a well-formed answer wholly inside the day fails the day with a text
// naming the day, the side and the problem.
[[nodiscard]] std::expected<std::vector<Candle>, Error>
decode_candle_service_day(std::span<const std::byte> body, Day day, std::string_view side);

} // namespace quillmark
