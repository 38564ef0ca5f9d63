// The feed's LZMA-compressed day files: the classic LZMA container with its output cap, then the
// 24-byte big-endian records. The first input byte picks the instrument (its price scale) and
// the cap: below 4 the feed's own entry with its 64 MiB cap, otherwise a cap of a few KiB, so
// the cap's edges are reached and a stream that expands a lot costs little.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "market_data/bi5_decoder.hpp"
#include "platform/lzma.hpp"

namespace quillmark::fuzz_targets::bi5_day_file {

int run(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    static constexpr std::array<std::string_view, 4> codes = {"EURUSD", "USDJPY", "XAUUSD",
                                                              "BTCUSD"};
    const std::uint8_t choice = data[0];
    const auto bytes = fuzzing::as_bytes(data + 1, size - 1);
    const std::string_view code = codes[choice % codes.size()];
    const Day day = std::chrono::sys_days(std::chrono::year(2024) / 1 / 5);
    std::expected<std::vector<Candle>, Error> candles;
    if (choice < codes.size()) {
        candles = decode_dukascopy_bi5(bytes, day, code);
    } else {
        const std::size_t cap = std::size_t{choice} * 64;
        std::vector<std::byte> out;
        if (!lzma_alone_decompress(bytes, out, cap))
            return 0;
        if (out.size() > cap)
            fuzzing::property_broken();
        candles = parse_feed_records(out, day, code);
    }
    if (!candles)
        return 0;
    const std::int64_t start = day_start_seconds(day);
    for (const Candle &candle : *candles) {
        if (candle.timestamp < start || candle.timestamp >= start + seconds_per_day)
            fuzzing::property_broken();
    }
    return 0;
}

} // namespace quillmark::fuzz_targets::bi5_day_file
