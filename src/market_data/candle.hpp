// The one-minute candle, its consistency rule and its JSON forms.
#pragma once

#include <cstdint>
#include <optional>

#include "bridge/json.hpp"

namespace quillmark {

struct Candle {
    std::int64_t timestamp = 0; // start of the minute, Unix seconds, UTC
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    double volume = 0;
};

// Finite prices with low <= min(open, close) and high >= max(open, close), low <= high.
// Volume is not looked at.
[[nodiscard]] bool is_consistent(const Candle &candle);

// {"timestamp", "open", "high", "low", "close", "volume"} in that order.
[[nodiscard]] Json candle_to_json(const Candle &candle);

// An object with all six keys (any order, others ignored) or an array of exactly six values.
[[nodiscard]] std::optional<Candle> candle_from_json(const Json &value);

} // namespace quillmark
