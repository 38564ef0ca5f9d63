// The coverage index as a run leaves it on disk, read as raw JSON: no loader repairs it.
#include <future>
#include <string>
#include <vector>

#include "market_data/coverage_index.hpp"
#include "market_data/download_engine.hpp"
#include "market_fixture.hpp"

namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;

const Series eurusd_bid{"EURUSD", PriceType::Bid};

// The days the raw index file lists; nothing when there is no index yet.
std::set<std::string> listed_days(const std::filesystem::path &root, const DataDir &dir) {
    auto path = coverage_index_path(dir, std::nullopt, eurusd_bid);
    EXPECT_TRUE(path) << path.error();
    if (!path || !std::filesystem::exists(*path))
        return {};
    auto text = read_file_text(root, *path);
    EXPECT_TRUE(text) << text.error();
    if (!text)
        return {};
    const Json index = Json::parse(*text, nullptr, false);
    EXPECT_TRUE(index.is_object() && index.contains("coveredDays") &&
                index["coveredDays"].is_array())
        << *text;
    std::set<std::string> listed;
    if (!index.is_object() || !index.contains("coveredDays") || !index["coveredDays"].is_array())
        return listed;
    for (const Json &entry : index["coveredDays"]) {
        EXPECT_TRUE(entry.is_string()) << *text;
        if (entry.is_string())
            listed.insert(entry.get<std::string>());
    }
    return listed;
}

// The listed days (closed Saturdays aside, which have no file) whose day file is not whole.
std::vector<std::string> listed_without_whole_file(const std::filesystem::path &root,
                                                   const DataDir &dir,
                                                   const std::set<std::string> &listed) {
    std::vector<std::string> broken;
    for (const std::string &listed_day : listed) {
        const Day covered_day = day(listed_day.c_str());
        if (is_closed_saturday("EURUSD", covered_day))
            continue;
        auto file = dukascopy_day_path(dir, std::nullopt, eurusd_bid, covered_day);
        auto candles =
            file ? read_cached_candles(root, *file)
                 : std::expected<std::vector<Candle>, Error>(std::unexpected(file.error()));
        if (!candles || candles->size() != 1440)
            broken.push_back(listed_day);
    }
    return broken;
}

void serve_undecodable(fakes::FeedFake &feed, Day failing) {
    feed.set_body(
        fakes::feed_path("EURUSD", failing, "BID"),
        lzma_alone_compress(std::vector<std::byte>(25), LzmaSizeForm::KnownSizeNoEndMarker)
            .value());
}

TEST_F(MarketTest, AfterAFailedRunTheIndexOnDiskNamesOnlyWholeDayFiles) {
    serve_undecodable(feed, day("2024-01-03"));
    ASSERT_FALSE(download("EURUSD", "2024-01-02", "2024-01-10", "bid"));

    const auto listed = listed_days(root, dir);
    EXPECT_TRUE(listed.contains("2024-01-02"));
    EXPECT_FALSE(listed.contains("2024-01-03"));
    EXPECT_EQ(listed_without_whole_file(root, dir, listed), std::vector<std::string>{});
}

// The index is written in batches while the run goes on. Read at any moment (as a crash would
// leave it), it names only days whose files are whole; the failing day is never named.
TEST_F(MarketTest, WhileARunGoesOnTheIndexOnDiskNamesOnlyWholeDayFiles) {
    const Day failing = day("2024-01-19");
    serve_undecodable(feed, failing);
    feed.set_reply_delay(200ms); // the days before the failing one take well over a second
    auto run = std::async(std::launch::async,
                          [&] { return download("EURUSD", "2024-01-02", "2024-01-24", "bid"); });
    const auto failing_asked = [&] {
        for (const auto &request : feed.requests()) {
            if (request.path == fakes::feed_path("EURUSD", failing, "BID"))
                return true;
        }
        return false;
    };
    std::size_t snapshots = 0;
    std::size_t listed_before_the_failing_day = 0;
    while (run.wait_for(2ms) != std::future_status::ready) {
        const bool failing_seen = failing_asked();
        const auto listed = listed_days(root, dir);
        ++snapshots;
        if (!failing_seen && !listed.empty())
            ++listed_before_the_failing_day;
        EXPECT_FALSE(listed.contains("2024-01-19"));
        const auto broken = listed_without_whole_file(root, dir, listed);
        ASSERT_EQ(broken, std::vector<std::string>{}) << "snapshot " << snapshots;
    }
    auto result = run.get();
    ASSERT_FALSE(result);
    EXPECT_GT(listed_before_the_failing_day, 0u) << "the index was written only at the end";

    const auto listed = listed_days(root, dir);
    for (const char *stored : {"2024-01-02", "2024-01-12", "2024-01-18"})
        EXPECT_TRUE(listed.contains(stored)) << stored;
    EXPECT_FALSE(listed.contains("2024-01-19"));
    EXPECT_EQ(listed_without_whole_file(root, dir, listed), std::vector<std::string>{});
}

} // namespace
} // namespace quillmark::testing
