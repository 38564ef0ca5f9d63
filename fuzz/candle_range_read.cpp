// The replay reader over any bytes in two neighbouring days' files, read into room the caller
// owns (as a bytes reply is) for a range whose ends fall inside those days: it fails exactly when
// a file is not whole records, and otherwise answers what a plain reading of the files gives:
// sorted by time, the record stored last for each timestamp, only those inside the range.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <span>
#include <vector>

#include "fuzz_input.hpp"
#include "market_data/candle_feed.hpp"
#include "market_data/market_state.hpp"
#include "support/temp_dir.hpp"

namespace quillmark::fuzz_targets::candle_range_read {

namespace {

constexpr std::int64_t first_day = 1704412800; // 2024-01-05, then 2024-01-06
constexpr std::int64_t minutes_in_two_days = 2 * 1440;

std::int64_t range_end_ms(std::uint8_t low, std::uint8_t high) {
    return (first_day + (low | high << 8) % minutes_in_two_days * 60) * 1000;
}

} // namespace

int run(const std::uint8_t *data, std::size_t size) {
    static const testing_support::TempDir folder;
    static MarketState market;
    static TaskRunner helpers(8);
    const DataDir dir = folder.path();
    if (size < 5)
        return 0;
    // Four bytes place the range's ends, a fifth splits the rest between the two days' files.
    std::int64_t from_ms = range_end_ms(data[0], data[1]);
    std::int64_t to_ms = range_end_ms(data[2], data[3]);
    if (to_ms < from_ms)
        std::swap(from_ms, to_ms);
    const auto rest = fuzzing::as_bytes(data + 5, size - 5);
    const std::size_t split = rest.size() * data[4] / 255;
    const std::span<const std::byte> files[] = {rest.first(split), rest.subspan(split)};
    bool whole = true;
    std::map<std::int64_t, Candle> expected; // a later record of a timestamp replaces the earlier
    for (int d = 0; d < 2; ++d) {
        const Day day{std::chrono::days(first_day / 86400 + d)};
        auto path = *dukascopy_day_path(dir, std::nullopt, Series{"EURUSD", PriceType::Mid}, day);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(files[d].data()),
                   static_cast<std::streamsize>(files[d].size()));
        // Only the days the range touches are read.
        const std::int64_t day_ms = (first_day + d * 86400) * 1000;
        if (day_ms + 86'400'000 <= from_ms || day_ms > to_ms)
            continue;
        whole = whole && files[d].size() % sizeof(Candle) == 0;
        for (std::size_t at = 0; at + sizeof(Candle) <= files[d].size(); at += sizeof(Candle)) {
            Candle candle;
            std::memcpy(&candle, files[d].data() + at, sizeof candle);
            const std::int64_t seconds = candle.timestamp;
            if (seconds >= from_ms / 1000 && seconds <= to_ms / 1000)
                expected[seconds] = candle;
        }
    }

    std::vector<Candle> room;
    auto count = read_m1_candles_into(market, dir, {"EURUSD", "mid", from_ms, to_ms, {}}, helpers,
                                      [&](std::size_t stored) {
                                          room.assign(stored, Candle{});
                                          return std::span(room);
                                      });
    if (bool(count) != whole)
        fuzzing::property_broken();
    if (!count)
        return 0;
    if (*count != expected.size())
        fuzzing::property_broken();
    std::size_t i = 0;
    for (const auto &[seconds, candle] : expected) {
        if (std::memcmp(&room[i++], &candle, sizeof candle) != 0)
            fuzzing::property_broken();
    }
    return 0;
}

} // namespace quillmark::fuzz_targets::candle_range_read
