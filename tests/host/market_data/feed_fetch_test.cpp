// Fetching one day from the feed fake: statuses, retries, Retry-After, lost connections, short
// bodies.
#include "market_data/feed_fetch.hpp"

#include "market_fixture.hpp"

namespace quillmark::testing {
namespace {

// One day of one side, fetched from the service the test runs against.
class FetchFixture : public MarketTest {
protected:
    // The path comes straight from the service argument and not from day_path(), because
    // feed_source is only set in SetUp, which runs after this constructor.
    explicit FetchFixture(FeedService service)
        : path(fakes::service_path(service, "EURUSD", day("2024-01-05"), "BID")) {}

    // The given path goes behind the fake's origin, while the date and side in the context stay
    // fixed; they are what the notices show. The cancel flag is passed as a lambda, so its current
    // value is read whenever the fetch asks. Sleeps only add to the recorder's total, so retry
    // tests finish without waiting.
    FetchOutcome fetch(const std::string &path) {
        auto client = download_client(app.market);
        EXPECT_TRUE(client);
        FetchContext context{
            **client,          feed.origin() + path,
            day("2024-01-05"), "BID",
            &counters,         hooks.progress,
            hooks.sleep,       [this] { return app.market.cancel_requested.load(); }};
        return fetch_dukascopy_with_retry(context);
    }
    // A "retrying" event carries its whole notice text in current_date. The recorder is not
    // cleared between fetches, so a second fetch in the same test adds to the same list.
    std::vector<std::string> notices() {
        std::vector<std::string> out;
        for (const auto &event : recorder.events()) {
            if (event.stage == "retrying")
                out.push_back(event.current_date);
        }
        return out;
    }

    const std::string path;
    DownloadProgress counters;
    // These callbacks point into recorder. It is a base class member, so it is built before them
    // and outlives them.
    EngineHooks hooks = recorder.hooks();
};

class FetchTest : public ::testing::WithParamInterface<FeedService>, public FetchFixture {
protected:
    // GetParam() can already be used here, since googletest sets the parameter before it
    // constructs the fixture.
    FetchTest() : FetchFixture(GetParam()) {}
};

TEST_P(FetchTest, NotFoundIsNoDataAfterOneRequest) {
    // A missing day is a valid answer and not a failure, so it must cause neither a second request
    // nor a retry notice.
    feed.set_missing(path);
    EXPECT_TRUE(std::holds_alternative<FetchNoData>(fetch(path)));
    EXPECT_EQ(feed.requests().size(), 1u);
    EXPECT_TRUE(notices().empty());
}

TEST_P(FetchTest, RequestsArePlainGetsWithTheDownloadUserAgent) {
    auto outcome = fetch(path);
    ASSERT_TRUE(std::holds_alternative<std::vector<std::byte>>(outcome));
    const auto requests = feed.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, path);
    EXPECT_EQ(requests[0].user_agent, "Quillmark-Trading/1.0 Dukascopy-local-test");
    // The list is compared whole, so any header the HTTP client adds by itself fails this test.
    EXPECT_EQ(requests[0].header_names, (std::vector<std::string>{"host", "user-agent"}));
}

struct RetryAfterCase {
    const char *name;
    // With nullopt the scripted answer is given no Retry-After value.
    std::optional<std::string> header;
    long long waited_ms;
    const char *notice;
};

class RetryAfterTest
    : public ::testing::WithParamInterface<std::tuple<FeedService, RetryAfterCase>>,
      public FetchFixture {
protected:
    // The parameter here is a tuple, so the service that picks the path is its first element.
    RetryAfterTest() : FetchFixture(std::get<0>(GetParam())) {}
};

TEST_P(RetryAfterTest, DecidesTheWaitBeforeTheNextAttempt) {
    const auto &c = std::get<1>(GetParam());
    // Only the first answer is scripted. The second attempt gets the day's normal data, which is
    // why each case ends in success with one notice.
    feed.script(path, {fakes::answer_status(429, c.header)});
    auto outcome = fetch(path);
    EXPECT_TRUE(std::holds_alternative<std::vector<std::byte>>(outcome));
    // The recorder sums the slices it was asked to sleep, so this checks the total wait however it
    // was divided.
    EXPECT_EQ(recorder.slept_ms(), c.waited_ms);
    EXPECT_EQ(notices(), std::vector<std::string>{c.notice});
}

// Numeric values are held between 1 and 60 seconds: "0" waits 1'000 ms and "120" waits 60'000 ms.
// A date is not turned into a wait; it gets the same 2 s as an absent header, which is
// retry_backoff(1).
INSTANTIATE_TEST_SUITE_P(
    Headers, RetryAfterTest,
    ::testing::Combine(
        both_feed_services,
        ::testing::Values(
            RetryAfterCase{"thirty", "30", 30'000, "2024-01-05 BID \xC2\xB7 attempt 2/3 in 30s"},
            RetryAfterCase{"zero", "0", 1'000, "2024-01-05 BID \xC2\xB7 attempt 2/3 in 1s"},
            RetryAfterCase{"plus_one", "+1", 1'000, "2024-01-05 BID \xC2\xB7 attempt 2/3 in 1s"},
            RetryAfterCase{"long", "120", 60'000, "2024-01-05 BID \xC2\xB7 attempt 2/3 in 60s"},
            RetryAfterCase{"date", "Wed, 21 Oct 2015 07:28:00 GMT", 2'000,
                           "2024-01-05 BID \xC2\xB7 attempt 2/3 in 2s"},
            RetryAfterCase{"absent", std::nullopt, 2'000,
                           "2024-01-05 BID \xC2\xB7 attempt 2/3 in 2s"})),
    [](const auto &info) {
        // service_name takes a FeedService parameter info, so one is rebuilt from the tuple's
        // first element. The first case for the candle service becomes "CandleService_thirty";
        // names must be unique within the suite.
        return service_name({std::get<0>(info.param), info.index}) + "_" +
               std::get<1>(info.param).name;
    });

TEST_P(FetchTest, ForbiddenFailsAtOnce) {
    // One 403 is enough: a retry would get normal data and turn the outcome into a success.
    feed.script(path, {fakes::answer_status(403)});
    auto outcome = fetch(path);
    ASSERT_TRUE(std::holds_alternative<FetchFailed>(outcome));
    EXPECT_EQ(std::get<FetchFailed>(outcome).message,
              "Dukascopy returned HTTP 403 Forbidden after 1 attempts.");
    EXPECT_EQ(feed.requests().size(), 1u);
}

TEST_P(FetchTest, ADroppedConnectionIsRetried) {
    feed.script(path, {fakes::answer_dropped()});
    auto outcome = fetch(path);
    EXPECT_TRUE(std::holds_alternative<std::vector<std::byte>>(outcome));
    EXPECT_EQ(notices(), std::vector<std::string>{"2024-01-05 BID \xC2\xB7 attempt 2/3 in 2s"});
}

TEST_P(FetchTest, ConnectionFailuresAndShortBodiesGiveUpAfterThreeAttempts) {
    // Three dropped connections use up every attempt. With fewer scripted, a later attempt would
    // succeed.
    feed.script(path, std::vector<fakes::FeedReply>(3, fakes::answer_dropped()));
    auto dropped = fetch(path);
    ASSERT_TRUE(std::holds_alternative<FetchFailed>(dropped));
    EXPECT_TRUE(std::get<FetchFailed>(dropped).message.starts_with(
        "Dukascopy connection failed after 3 attempts: "));

    // The first fetch used up its three replies, so this script starts afresh. A body that ends
    // early has its own message, distinct from a failed connection.
    feed.script(path, std::vector<fakes::FeedReply>(3, fakes::answer_cut_short()));
    auto cut = fetch(path);
    ASSERT_TRUE(std::holds_alternative<FetchFailed>(cut));
    EXPECT_TRUE(std::get<FetchFailed>(cut).message.starts_with(
        "Could not read Dukascopy data after 3 attempts: "))
        << std::get<FetchFailed>(cut).message;
}

TEST_P(FetchTest, AnAnswerLargerThanTheLimitIsDroppedWhileArrivingAndNotAskedAgain) {
    // This is 268,435,456 bytes. A quarter of it, 64 MiB, leaves ample room above the 16 MB limit
    // for buffered data and still shows that the transfer was broken off.
    constexpr std::size_t answer_bytes = std::size_t{256} << 20;
    for (bool announced : {true, false}) {
        feed.clear_requests();
        // The fake keeps a running total, so each round measures its own share as a difference.
        const std::size_t sent_before = feed.oversized_bytes_sent();
        feed.script(path, {fakes::answer_oversized(answer_bytes, announced)});
        auto outcome = fetch(path);
        ASSERT_TRUE(std::holds_alternative<FetchFailed>(outcome)) << announced;
        EXPECT_EQ(std::get<FetchFailed>(outcome).message,
                  "Dukascopy's answer for 2024-01-05 BID is larger than 16 MB; the download was "
                  "stopped.");
        EXPECT_EQ(feed.requests().size(), 1u) << announced;
        EXPECT_TRUE(notices().empty()) << announced;
        // What the client read is the limit and what the connection buffers, never the answer.
        EXPECT_LT(feed.oversized_bytes_sent() - sent_before, answer_bytes / 4) << announced;
    }
}

TEST_P(FetchTest, ACancelBeforeAnAttemptSendsNothing) {
    // The flag is raised before the fetch starts, so it must be checked ahead of the first request
    // and not only between retries.
    app.market.cancel_requested.store(true);
    EXPECT_TRUE(std::holds_alternative<FetchCancelled>(fetch(path)));
    EXPECT_TRUE(feed.requests().empty());
}

TEST(RetryRules, BackOffAndReasonPhrases) {
    EXPECT_EQ(retry_backoff(1).count(), 2'000);
    EXPECT_EQ(retry_backoff(2).count(), 4'000);
    // Doubling from 2 s would reach 512 s at the ninth attempt; the cap holds it at 60 s.
    EXPECT_EQ(retry_backoff(9).count(), 60'000);
    EXPECT_EQ(status_with_reason(503), "503 Service Unavailable");
    EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
    // A sign without digits, or a number too large for 64 bits, gives an empty result and not a
    // zero wait.
    EXPECT_FALSE(parse_retry_after("-"));
    EXPECT_FALSE(parse_retry_after("+"));
    EXPECT_FALSE(parse_retry_after("99999999999999999999999"));
    // Blanks and tabs around the number are ignored, and seconds come back as milliseconds.
    EXPECT_EQ(parse_retry_after(" 7\t")->count(), 7'000);
}

INSTANTIATE_TEST_SUITE_P(BothServices, FetchTest, both_feed_services, service_name);

TEST(FeedDayUrlTest, TheCandleServiceAsksForTheCurrentPeriodFromTodayOn) {
    const FeedSource service{"https://feed.example/v1", FeedService::Candles};
    const FeedSource files{"https://files.example", FeedService::DayFiles};
    const Day today = day("2024-03-06");
    // A past day is addressed by its date, with the pair split by a dash and no leading zeros in
    // month and day.
    EXPECT_EQ(feed_day_url(service, "EURUSD", day("2024-03-05"), "BID", today),
              "https://feed.example/v1/candles/minute/EUR-USD/BID/2024/3/5");
    // From today on, the address holds a start time instead: 1709683200000 is 2024-03-06 00:00 UTC
    // in milliseconds.
    EXPECT_EQ(feed_day_url(service, "EURUSD", today, "ASK", today),
              "https://feed.example/v1/candles/minute/EUR-USD/ASK?from=1709683200000");
    // Day files count months from zero, so March is 02, and today gets the same form of address as
    // any other day.
    EXPECT_EQ(feed_day_url(files, "EURUSD", today, "BID", today),
              "https://files.example/datafeed/EURUSD/2024/02/06/BID_candles_min_1.bi5");
}

} // namespace
} // namespace quillmark::testing
