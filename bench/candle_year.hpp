// The year of one-minute candles the market-data benchmarks read: the weekdays of 2024 as random
// walks, stored in a cache folder of their own as the downloader leaves them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "feed-fake/feed_fake.hpp"
#include "quick_mode.hpp"

#include "market_data/bi5_decoder.hpp"
#include "market_data/candle_feed.hpp"
#include "market_data/candle_json.hpp"
#include "market_data/dates.hpp"
#include "market_data/day_files.hpp"
#include "market_data/market_state.hpp"
#include "support/temp_dir.hpp"

namespace quillmark::bench {

// The range that covers the year, as read_dukascopy_m1 is asked for it.
inline constexpr std::int64_t year_from_ms = 1704067200000; // 2024-01-01T00:00:00Z
inline constexpr std::int64_t year_to_ms = 1735689599000;   // 2024-12-31T23:59:59Z

// The quick mode (quick_mode.hpp): the weekdays of the first week stand for the year.

[[nodiscard]] inline std::vector<Day> weekdays_of_2024() {
    std::vector<Day> days;
    const Day last = *parse_day(quick_mode() ? "2024-01-07" : "2024-12-31");
    for (Day d = *parse_day("2024-01-01"); d <= last; d += std::chrono::days(1)) {
        const auto weekday = std::chrono::weekday(d);
        if (weekday != std::chrono::Saturday && weekday != std::chrono::Sunday)
            days.push_back(d);
    }
    return days;
}

// One year of one side (EURUSD bid) in a real cache folder: 262 weekday files of 1,440 candles,
// the candles read back, and their JSON text as the candle writer writes it.
struct CachedYear {
    std::filesystem::path root;
    std::vector<Candle> candles;
    std::string json;
};

inline const CachedYear &cached_year() {
    // Built before the year, so removed with everything in it after the year when the run ends.
    static const testing_support::TempDir folder;
    static const CachedYear year = [] {
        CachedYear out;
        out.root = folder.path();
        const DataDir dir = out.root;
        std::mt19937 random(11);
        std::uint32_t price = 108000;
        for (Day d : weekdays_of_2024()) {
            auto day = *parse_feed_records(fakes::walk_day_records(random, price), d, "EURUSD");
            auto path = *dukascopy_day_path(dir, std::nullopt, Series{"EURUSD", PriceType::Bid}, d);
            (void)write_cached_candles(out.root, path, day);
        }
        MarketState market;
        TaskRunner helpers(8);
        out.candles =
            *read_m1_candles(market, dir, {"EURUSD", "bid", year_from_ms, year_to_ms, {}}, helpers);
        append_candles_json(out.json, out.candles);
        // Every number must come back as exactly the stored double.
        const Json parsed = Json::parse(out.json);
        for (std::size_t i = 0; i < out.candles.size(); ++i) {
            const Json &c = parsed[i];
            if (c["open"].get<double>() != out.candles[i].open ||
                c["high"].get<double>() != out.candles[i].high ||
                c["low"].get<double>() != out.candles[i].low ||
                c["close"].get<double>() != out.candles[i].close ||
                c["volume"].get<double>() != out.candles[i].volume ||
                c["timestamp"].get<std::int64_t>() != out.candles[i].timestamp) {
                std::fprintf(stderr, "candle %zu does not round-trip\n", i);
                std::abort();
            }
        }
        return out;
    }();
    return year;
}

} // namespace quillmark::bench
