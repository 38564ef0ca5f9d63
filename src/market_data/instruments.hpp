// The instruments the candle cache knows, their feed price scales and their trading week.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "market_data/dates.hpp"

#include "platform/error.hpp"

namespace quillmark {

inline constexpr std::string_view unsupported_symbol_message =
    "Choose one of Quillmark's supported Dukascopy symbols.";

// The cache form of `text` (ASCII letters and digits kept, upper-cased) when it is one of the
// supported codes; otherwise the refusal text.
[[nodiscard]] std::expected<std::string, Error> normalize_dukascopy_symbol(std::string_view text);

// True when `code` is one of the supported cache forms, exactly.
[[nodiscard]] bool is_supported_instrument(std::string_view code);

// The divisor that turns the feed's integer prices of `code` into prices.
[[nodiscard]] double price_scale(std::string_view code);

// A Saturday of an instrument that does not trade at weekends: the feed publishes nothing.
[[nodiscard]] bool is_closed_saturday(std::string_view code, Day day);

enum class PriceType { Bid, Ask, Mid };

// "bid", "ask" or "mid" after trimming white space and lowering ASCII letters.
[[nodiscard]] std::expected<PriceType, Error> parse_price_type(std::string_view text);

// Exactly "bid", "ask" or "mid".
[[nodiscard]] std::expected<PriceType, Error> parse_exact_price_type(std::string_view text);

[[nodiscard]] std::string_view price_type_name(PriceType type);

inline constexpr std::string_view bad_price_type_message = "Choose bid, ask, or midpoint candles.";

} // namespace quillmark
