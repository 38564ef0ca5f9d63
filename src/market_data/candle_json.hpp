// Candles written straight to JSON text: the replay reader's answer without a JSON tree.
#pragma once

#include <span>
#include <string>

#include "market_data/candle.hpp"

namespace quillmark {

// Appends `candles` as a JSON array of Candle objects. Numbers are written in their shortest
// form that parses back to exactly the same double; a non-finite number is written as null.
void append_candles_json(std::string &out, std::span<const Candle> candles);

// The most bytes append_candles_json can write for `count` candles: its longest text and the
// room its eight-byte stores may reach past it. Only the text stays in the string.
[[nodiscard]] std::size_t max_candles_json_bytes(std::size_t count);

} // namespace quillmark
