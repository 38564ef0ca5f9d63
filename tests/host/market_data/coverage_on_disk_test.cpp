// The coverage index as a failed run leaves it on disk, read as raw JSON: no loader repairs it.
#include <string>

#include "market_data/coverage_index.hpp"
#include "market_data/download_engine.hpp"
#include "market_fixture.hpp"

namespace quillmark::testing {
namespace {

TEST_F(MarketTest, AfterAFailedRunTheIndexOnDiskNamesOnlyWholeDayFiles) {
    const Series series{"EURUSD", PriceType::Bid};
    feed.set_body(
        fakes::feed_path("EURUSD", day("2024-01-03"), "BID"),
        lzma_alone_compress(std::vector<std::byte>(25), LzmaSizeForm::KnownSizeNoEndMarker)
            .value());
    ASSERT_FALSE(download("EURUSD", "2024-01-02", "2024-01-10", "bid"));

    auto path = coverage_index_path(dir, std::nullopt, series);
    ASSERT_TRUE(path) << path.error();
    auto text = read_file_text(root, *path);
    ASSERT_TRUE(text) << text.error();
    const Json index = Json::parse(*text, nullptr, false);
    ASSERT_TRUE(index.is_object()) << *text;
    ASSERT_TRUE(index.contains("coveredDays") && index["coveredDays"].is_array()) << *text;

    std::set<std::string> listed;
    for (const Json &entry : index["coveredDays"]) {
        ASSERT_TRUE(entry.is_string()) << *text;
        listed.insert(entry.get<std::string>());
    }
    EXPECT_TRUE(listed.contains("2024-01-02")) << *text;
    EXPECT_FALSE(listed.contains("2024-01-03")) << *text;
    for (const std::string &listed_day : listed) {
        const Day covered_day = day(listed_day.c_str());
        if (is_closed_saturday("EURUSD", covered_day))
            continue;
        auto file = dukascopy_day_path(dir, std::nullopt, series, covered_day);
        ASSERT_TRUE(file) << file.error();
        auto candles = read_cached_candles(root, *file);
        ASSERT_TRUE(candles) << listed_day << " is listed: " << candles.error();
        EXPECT_EQ(candles->size(), 1440u) << listed_day;
    }
}

} // namespace
} // namespace quillmark::testing
