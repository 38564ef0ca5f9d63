// The one-minute candle, its consistency rule and its JSON forms.
#include "market_data/candle.hpp"

#include <algorithm>
#include <cmath>

namespace quillmark {
namespace {

// Integers pass too, so 3 becomes 3.0, while null or a quoted "1.5" gives nullopt.
std::optional<double> number(const Json &value) {
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

} // namespace

bool is_consistent(const Candle &c) {
    // The ordering tests below can't replace this one: a high of +infinity satisfies them, and
    // std::min and std::max return the open when the close is NaN.
    if (!std::isfinite(c.open) || !std::isfinite(c.high) || !std::isfinite(c.low) ||
        !std::isfinite(c.close)) {
        return false;
    }
    return c.low <= c.high && c.low <= std::min(c.open, c.close) &&
           c.high >= std::max(c.open, c.close);
}

Json candle_to_json(const Candle &c) {
    Json out = Json::object();
    out["timestamp"] = c.timestamp;
    out["open"] = c.open;
    out["high"] = c.high;
    out["low"] = c.low;
    out["close"] = c.close;
    out["volume"] = c.volume;
    return out;
}

std::optional<Candle> candle_from_json(const Json &value) {
    // Both input shapes end up as pointers into `value`, in the order of `keys`, so one conversion
    // below serves them both.
    const Json *fields[6] = {};
    static constexpr const char *keys[6] = {"timestamp", "open", "high", "low", "close", "volume"};
    if (value.is_array()) {
        if (value.size() != 6)
            return std::nullopt;
        for (std::size_t i = 0; i < 6; ++i)
            fields[i] = &value[i];
    } else if (value.is_object()) {
        for (std::size_t i = 0; i < 6; ++i) {
            auto found = value.find(keys[i]);
            if (found == value.end())
                return std::nullopt;
            fields[i] = &*found;
        }
    } else {
        return std::nullopt;
    }
    // Index i means the same field here, in `keys` and in an array's positions; reordering one
    // means reordering all.
    auto timestamp = whole_number(*fields[0]);
    auto open = number(*fields[1]);
    auto high = number(*fields[2]);
    auto low = number(*fields[3]);
    auto close = number(*fields[4]);
    auto volume = number(*fields[5]);
    // Tests presence, not value: a volume of 0 passes. Price consistency isn't checked here;
    // is_consistent does that.
    if (!timestamp || !open || !high || !low || !close || !volume)
        return std::nullopt;
    return Candle{*timestamp, *open, *high, *low, *close, *volume};
}

} // namespace quillmark
