// The cache listing, cached days and deletion over a real cache filled from the feed fake.
#include "market_data/cache_listing.hpp"

#include <fstream>

#include "market_data/coverage_index.hpp"
#include "market_fixture.hpp"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;

// Missing parent folders are created and an existing file is replaced, so tests can place records
// anywhere in the cache tree.
void write_text(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The smallest record the listing accepts as a summary. The values are pasted in without escaping,
// so they must not contain quotes or backslashes. The id is independent of the file name the text
// is later stored under.
std::string summary_text(const std::string &id, const std::string &type,
                         const std::string &timeframe = "1m") {
    return R"({"id":")" + id + R"(","source":"Dukascopy","symbol":"EURUSD","priceType":")" + type +
           R"(","timeframe":")" + timeframe +
           R"(","fromDate":"2023-01-01","toDate":"2023-01-02","candleCount":0,"missingDays":[],)"
           R"("duplicateCount":0,"invalidCount":0,"downloadedBytes":0,"storedBytes":0,)"
           R"("durationMs":0,"createdAt":"2020-01-01T00:00:00+00:00"})";
}

TEST_F(MarketTest, TheListingCountsTheDayFilesItFinds) {
    ASSERT_TRUE(download("EURUSD", "2024-01-01", "2024-01-07", "mid"));
    ASSERT_TRUE(download("EURUSD", "2024-01-01", "2024-01-07", "bid"));
    auto listing = call(list_dukascopy_cache, Json::object());
    ASSERT_TRUE(listing) << listing.error();
    ASSERT_EQ(listing->size(), 2u);
    std::uintmax_t file_bytes = 0;
    // The expected size is summed from the disk, over the mid folder only. The bid series
    // downloaded above would show up as a surplus if the listing mixed the two.
    for (const auto &entry :
         fs::recursive_directory_iterator(shared_root() / "EURUSD/m1/mid/daily")) {
        if (entry.path().extension() == ".bin")
            file_bytes += entry.file_size();
    }
    // Found by id, so the test does not depend on the listing's order. The pointer leads into
    // `listing`, which must stay unchanged while it is used.
    const Json *mid = nullptr;
    for (const Json &entry : *listing) {
        if (entry["id"] == "daily_eurusd_mid")
            mid = &entry;
    }
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ((*mid)["storedBytes"].get<std::uintmax_t>(), file_bytes);
    // 8640 is six days of 1440 minutes, although the range has seven days and the cached days
    // asked for below number seven. A day can be covered without adding candles.
    EXPECT_EQ((*mid)["candleCount"], 8640);
    EXPECT_EQ((*mid)["fromDate"], "2024-01-01");
    EXPECT_EQ((*mid)["toDate"], "2024-01-07");
    EXPECT_EQ((*mid)["first"]["timestamp"], 1704067200);

    auto days = call(cached_dukascopy_days,
                     {{"symbol", "EURUSD"}, {"fromDate", "2024-01-01"}, {"toDate", "2024-01-07"}});
    ASSERT_TRUE(days) << days.error();
    EXPECT_EQ(days->size(), 7u);
}

TEST_F(MarketTest, CachedDaysRefuseBadRangesAndAnswerSaturdaysOfIndexedSeries) {
    EXPECT_EQ(call(cached_dukascopy_days,
                   {{"symbol", "EURUSD"}, {"fromDate", "2024-01-05"}, {"toDate", "2024-01-04"}})
                  .error(),
              "Invalid cache date range");
    EXPECT_EQ(call(cached_dukascopy_days,
                   {{"symbol", "EURUSD"}, {"fromDate", "2024/01/05"}, {"toDate", "2024-01-05"}})
                  .error(),
              "Use dates in YYYY-MM-DD format.");
    // Both dates are well formed and in order, so only the length of the range is left to refuse.
    EXPECT_EQ(call(cached_dukascopy_days,
                   {{"symbol", "EURUSD"}, {"fromDate", "0001-01-01"}, {"toDate", "9999-12-31"}})
                  .error(),
              "Choose a range of up to 10 calendar years.");
    // 2024-01-06 is a Saturday. With nothing downloaded yet the answer is empty; once the
    // following Monday is stored and the series has an index, the same question answers the
    // Saturday as cached.
    EXPECT_EQ(*call(cached_dukascopy_days,
                    {{"symbol", "EURUSD"}, {"fromDate", "2024-01-06"}, {"toDate", "2024-01-06"}}),
              Json::array());
    ASSERT_TRUE(download("EURUSD", "2024-01-08", "2024-01-08", "mid"));
    EXPECT_EQ(*call(cached_dukascopy_days,
                    {{"symbol", "EURUSD"}, {"fromDate", "2024-01-06"}, {"toDate", "2024-01-06"}}),
              Json::array({"2024-01-06"}));
}

TEST_F(MarketTest, DeletingTheMidSeriesKeepsTheBidSeries) {
    ASSERT_TRUE(download("EURUSD", "2024-01-04", "2024-01-05", "mid", "bt-1"));
    ASSERT_TRUE(download("EURUSD", "2024-01-04", "2024-01-05", "bid"));
    // A pending update and a day file inside a profile's folder are placed by hand, so the
    // deletion has to clean up more than the shared day files and their index.
    write_text(shared_root() / "EURUSD_mid.pending-update.json", "null");
    write_text(root / "backtests/bt-1/market_data/EURUSD/m1/mid/daily/2024/01/2024-01-04.bin", "");
    ASSERT_TRUE(call(delete_dukascopy_cache, {{"id", "daily_eurusd_mid"}}));
    EXPECT_FALSE(fs::exists(shared_root() / "EURUSD/m1/mid/daily"));
    EXPECT_FALSE(fs::exists(shared_root() / "EURUSD/m1/coverage_mid.index.json"));
    EXPECT_FALSE(fs::exists(shared_root() / "EURUSD_mid.pending-update.json"));
    EXPECT_FALSE(fs::exists(root / "backtests/bt-1/market_data/EURUSD/m1/mid/daily"));
    EXPECT_TRUE(fs::exists(shared_root() / "EURUSD/m1/bid/daily/2024/01/2024-01-05.bin"));
    auto listing = call(list_dukascopy_cache, Json::object());
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->size(), 1u);
    EXPECT_EQ((*listing)[0]["id"], "daily_eurusd_bid");
    // The deletion has to give the busy flag back, or later downloads and deletions would be
    // refused.
    EXPECT_EQ(app.market.busy.load(), 0);
}

TEST_F(MarketTest, IdentifiersThatNameNoSummaryDeleteNothing) {
    ASSERT_TRUE(download("EURUSD", "2024-01-05", "2024-01-05", "bid"));
    const fs::path day_file = shared_root() / "EURUSD/m1/bid/daily/2024/01/2024-01-05.bin";
    const fs::path index = shared_root() / "EURUSD/m1/coverage_bid.index.json";
    // Both identifiers are the stems of real files, a day file and an index. The call succeeds
    // without deleting them, because an identifier is looked up in summary records and not among
    // file names.
    ASSERT_TRUE(call(delete_dukascopy_cache, {{"id", "2024-01-05"}}));
    ASSERT_TRUE(call(delete_dukascopy_cache, {{"id", "coverage_bid"}}));
    EXPECT_TRUE(fs::exists(day_file));
    EXPECT_TRUE(fs::exists(index));

    // The record's id is "legacy-1" but its file is legacy.json. Deleting by id must find this
    // file and take the .bin of the same stem along.
    write_text(shared_root() / "old/legacy.json", summary_text("legacy-1", "mid"));
    write_text(shared_root() / "old/legacy.bin", "");
    write_text(shared_root() / "old/legacy-1.json", "{}"); // shares the stem, not the id
    ASSERT_TRUE(call(delete_dukascopy_cache, {{"id", "legacy-1"}}));
    EXPECT_FALSE(fs::exists(shared_root() / "old/legacy.json"));
    EXPECT_FALSE(fs::exists(shared_root() / "old/legacy.bin"));
    EXPECT_TRUE(fs::exists(shared_root() / "old/legacy-1.json"));
    EXPECT_FALSE(fs::exists(index)); // rebuilt by its next reader
    EXPECT_TRUE(fs::exists(day_file));
}

TEST_F(MarketTest, DeletionRefusesBadIdentifiersAndBusyTimes) {
    ASSERT_TRUE(download("EURUSD", "2024-01-05", "2024-01-05", "bid"));
    struct Case {
        const char *id;
        const char *message;
    };
    // Each identifier fails at a different step: the price type is case-sensitive, a dot or an
    // empty text breaks the identifier's form, and the last one is well formed but names an
    // unsupported symbol.
    for (const Case &c :
         {Case{"daily_eurusd_MID", "Invalid candle price type."},
          Case{"daily_eur.usd_mid", "Invalid market-data cache identifier."},
          Case{"", "Invalid market-data cache identifier."},
          Case{"daily_us30_mid", "Choose one of Quillmark's supported Dukascopy symbols."}}) {
        auto result = call(delete_dukascopy_cache, {{"id", c.id}});
        ASSERT_FALSE(result) << c.id;
        EXPECT_EQ(result.error(), c.message);
        // Checked after every refusal, since a flag left set would make the next case fail as busy
        // instead of with its own message.
        EXPECT_EQ(app.market.busy.load(), 0);
    }
    app.market.busy.store(1);
    auto busy = call(delete_dukascopy_cache, {{"id", "daily_eurusd_bid"}});
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), CommandError(ErrorCode::Busy, "Historical market data is currently "
                                                          "being downloaded or changed. Cancel or "
                                                          "wait for it to finish before deleting "
                                                          "data."));
    // The flag was set by someone else here, so the refused deletion must leave it at 1. Clearing
    // it would let another change start during the running one.
    EXPECT_EQ(app.market.busy.load(), 1);
    EXPECT_TRUE(fs::exists(shared_root() / "EURUSD/m1/bid/daily/2024/01/2024-01-05.bin"));
}

TEST_F(MarketTest, TheListingIgnoresIndexesNamingUnknownSeries) {
    // The index is complete and readable, but its symbol is a relative path and not a known
    // series. The listing must skip it without failing as a whole.
    write_text(shared_root() / "EVIL/m1/coverage_mid.index.json",
               R"({"version":2,"symbol":"../../..","priceType":"mid","coveredDays":["2024-01-05"],)"
               R"("updatedAt":"2024-01-05T00:00:00+00:00"})");
    write_text(shared_root() / "summary.json", summary_text("legacy-1", "mid", "5m"));
    auto listing = call(list_dukascopy_cache, Json::object());
    ASSERT_TRUE(listing) << listing.error();
    ASSERT_EQ(listing->size(), 1u);
    // Only the summary has the timeframe 5m, so this tells which of the two files became the
    // single entry.
    EXPECT_EQ((*listing)[0]["timeframe"], "5m");
}

} // namespace
} // namespace quillmark::testing
