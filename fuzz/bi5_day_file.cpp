// The feed's LZMA-compressed day files: the classic LZMA container with its output cap, then the
// 24-byte big-endian records. The first input byte picks the instrument (its price scale) and
// whether the cap is the feed's own or a small one, so the cap's edges are reached too.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "market_data/bi5_decoder.hpp"
#include "platform/lzma.hpp"

using namespace quillmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    static constexpr std::array<std::string_view, 4> codes = {"EURUSD", "USDJPY", "XAUUSD",
                                                              "BTCUSD"};
    const std::uint8_t choice = data[0];
    const auto bytes = fuzzing::as_bytes(data + 1, size - 1);
    const Day day = std::chrono::sys_days(std::chrono::year(2024) / 1 / 5);
    if (choice & 0x80) {
        const std::size_t cap = choice & 0x7f;
        std::vector<std::byte> out;
        if (lzma_alone_decompress(bytes, out, cap) && out.size() > cap)
            fuzzing::property_broken();
        return 0;
    }
    auto candles = decode_dukascopy_bi5(bytes, day, codes[choice % codes.size()]);
    if (!candles)
        return 0;
    const std::int64_t start = day_start_seconds(day);
    for (const Candle &candle : *candles) {
        if (candle.timestamp < start || candle.timestamp >= start + seconds_per_day)
            fuzzing::property_broken();
    }
    return 0;
}
