// Fuzzes the decoding of the candle service's answer for one day: any bytes either fail with a
// text or give candles wholly inside the requested day.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "market_data/candle_service.hpp"

namespace quillmark::fuzz_targets::candle_service_json {

int run(const std::uint8_t *data, std::size_t size) {
    // The seeds answer for 2024-01-05.
    const Day day = *parse_day("2024-01-05");
    const std::span<const std::byte> body(reinterpret_cast<const std::byte *>(data), size);
    auto candles = decode_candle_service_day(body, day, "BID");
    if (!candles) {
        if (candles.error().message.empty())
            std::abort();
        return 0;
    }
    const std::int64_t start = day_start_seconds(day);
    for (const Candle &candle : *candles) {
        if (candle.timestamp < start || candle.timestamp >= start + seconds_per_day)
            std::abort();
    }
    return 0;
}

} // namespace quillmark::fuzz_targets::candle_service_json
