// The market update: where it starts, what it refreshes, what it remembers for next time.
#include "market_data/market_update.hpp"

#include "market_data/coverage_index.hpp"
#include "market_fixture.hpp"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;

// Runs whole updates of EURUSD against the fake with a fixed "today", then checks the result, the
// requests made and the records left on disk. State carries over between updates in one test
// through the cache folder, so a test steers the next update by editing those files first.
class UpdateTest : public FeedMarketTest {
protected:
    std::expected<MarketUpdateResult, CommandError> update(std::optional<std::string> trade = {}) {
        return update_market(app.market, dir, feed_source, "EURUSD", trade, today,
                             recorder.hooks());
    }
    // Reads the stored record itself, so it shows what the next update will find; nullopt means
    // nothing is pending.
    std::optional<Day> pending() {
        return read_pending_update(root, *pending_update_path(dir, "EURUSD"));
    }
    // Counts BID requests only, so one refetch of a day counts once. Call feed.clear_requests()
    // first to leave out earlier updates.
    std::size_t requests_for(Day d) {
        std::size_t count = 0;
        for (const auto &request : feed.requests()) {
            if (request.path == day_path("EURUSD", d, "BID"))
                ++count;
        }
        return count;
    }

    const Day today = day("2024-03-06");
};

TEST_P(UpdateTest, WithNothingCachedTheLastThirtyDaysAreFetched) {
    auto result = update();
    ASSERT_TRUE(result) << result.error();
    // Both ends count: 24 days from February 6 to 29 and 6 in March make thirty.
    EXPECT_EQ(result->requested_from, "2024-02-06");
    EXPECT_EQ(result->requested_to, "2024-03-06");
    EXPECT_TRUE(result->missing_days.empty());
    // 86340 is 23:59 in seconds, the start of the day's last one-minute candle.
    EXPECT_EQ(result->latest_timestamp, day_start_seconds(today) + 86340);
    EXPECT_EQ(pending(), std::nullopt);
    EXPECT_EQ(app.market.busy.load(), 0);

    feed.clear_requests();
    auto again = update();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->requested_from, "2024-03-06"); // the last cached day, complete
    EXPECT_TRUE(feed.requests().empty());
}

TEST_P(UpdateTest, AnEarlyCloseIsRefetchedUntilItIsSettled) {
    ASSERT_TRUE(update());
    const Day early = day("2024-03-01");
    const Series mid{"EURUSD", PriceType::Mid};
    auto path = *dukascopy_day_path(dir, std::nullopt, mid, early);
    auto candles = *read_cached_candles(root, path);
    // Candles are one per minute from midnight, so 22 * 60 = 1320 of them end at index 1319, which
    // is 21:59.
    candles.resize(22 * 60); // the last candle at 21:59
    ASSERT_TRUE(write_cached_candles(root, path, candles));
    // Without this record the update would start at the last cached day, 2024-03-06, and never
    // look at the shortened one.
    ASSERT_TRUE(write_pending_update(root, *pending_update_path(dir, "EURUSD"), early));
    // The first update refetched nothing old enough to be unsettled; forget what it settled.
    fs::remove(*freshness_path(dir, "EURUSD"));
    feed.clear_requests();

    auto result = update();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->requested_from, "2024-03-01");
    EXPECT_EQ(requests_for(early), 1u);
    EXPECT_EQ(read_cached_candles(root, path)->size(), 1440u); // merged with the refetched day
    const auto fresh = read_freshness_record(root, *freshness_path(dir, "EURUSD"));
    EXPECT_TRUE(fresh.contains("2024-03-01"));

    // Settled now: a shorter day stays as it is.
    candles.resize(22 * 60);
    ASSERT_TRUE(write_cached_candles(root, path, candles));
    // The set-up is the same as before except that the freshness record now lists the day, and
    // that alone prevents the request.
    ASSERT_TRUE(write_pending_update(root, *pending_update_path(dir, "EURUSD"), early));
    feed.clear_requests();
    ASSERT_TRUE(update());
    EXPECT_EQ(requests_for(early), 0u);
}

TEST_P(UpdateTest, AnUncachedTradeDateMovesTheStartAndMissingDaysArePending) {
    // Only the BID side is missing, yet that is enough for the day to be reported as missing.
    feed.set_missing(day_path("EURUSD", day("2023-12-05"), "BID"));
    feed.set_missing(day_path("EURUSD", day("2023-12-06"), "BID"));
    auto result = update("2023-12-05");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->requested_from, "2023-12-05");
    EXPECT_EQ(result->missing_days, (std::vector<std::string>{"2023-12-05", "2023-12-06"}));
    // With several missing days the earliest is kept, so the next update starts far enough back to
    // cover both.
    EXPECT_EQ(pending(), day("2023-12-05"));
}

TEST_P(UpdateTest, RefusalsReleaseTheBusyFlag) {
    auto bad = update("2024/01/05");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Use dates in YYYY-MM-DD format.");
    // A flag left set after a refusal would make every later update fail as busy.
    EXPECT_EQ(app.market.busy.load(), 0);

    // Setting the flag by hand stands for another running operation; the update must give up
    // before it sends a request.
    app.market.busy.store(1);
    auto busy = update();
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(),
              CommandError(ErrorCode::Busy,
                           "Another market-data operation is running. Wait for it to finish."));
    EXPECT_TRUE(feed.requests().empty());
}

TEST_P(UpdateTest, AnAncientPendingDayIsClampedIntoTheEngineSpan) {
    feed.set_all_missing();
    fs::create_directories(shared_root());
    ASSERT_TRUE(write_pending_update(root, *pending_update_path(dir, "EURUSD"), day("1990-01-01")));
    auto result = update();
    ASSERT_TRUE(result) << result.error();
    // The span is 3653 days, counting both 2014-03-07 and today.
    EXPECT_EQ(result->requested_from, "2014-03-07");
    // Every day is missing, so the first day of the clamped range becomes pending and replaces
    // 1990-01-01.
    EXPECT_EQ(pending(), day("2014-03-07"));
}

INSTANTIATE_TEST_SUITE_P(BothServices, UpdateTest, both_feed_services, service_name);

} // namespace
} // namespace quillmark::testing
