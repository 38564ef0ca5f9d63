// The download engine against the feed fake: fetch lists, storing, summaries, failures, cancels.
#include "market_data/download_engine.hpp"

#include <algorithm>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "market_data/coverage_index.hpp"
#include "market_data/download_commands.hpp"
#include "market_fixture.hpp"

namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;

TEST_P(FeedMarketTest, AWeekOfMidCandlesIsFetchedOnceOverOneConnection) {
    // The loosely written symbol and type must be normalised first: the summary answers with
    // EURUSD and mid, and the second run below finds the same series under the plain spelling.
    auto summary = download("eur/usd", "2024-01-01", "2024-01-07", " MID ");
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->id, "daily_eurusd_mid");
    EXPECT_EQ(summary->symbol, "EURUSD");
    EXPECT_EQ(summary->price_type, "mid");
    EXPECT_TRUE(summary->missing_days.empty());
    // Six open days of 1440 minutes give 8640 mid candles. The byte count is one 48-byte record
    // for each of them, 414720 in all, although two sides were fetched.
    EXPECT_EQ(summary->candle_count, 8640u);
    EXPECT_EQ(summary->stored_bytes, 8640u * 48);
    ASSERT_TRUE(summary->first && summary->last);
    EXPECT_EQ(summary->first->timestamp, 1704067200);
    EXPECT_DOUBLE_EQ(summary->first->open, (1.08765 + 1.08767) * 0.5);
    // The last minute of Sunday the 7th: seven days after the first candle, less 60 seconds.
    EXPECT_EQ(summary->last->timestamp, 1704671940);

    const auto requests = feed.requests();
    EXPECT_EQ(requests.size(), 12u); // six days, two sides, no Saturday
    // A new connection would normally come from another client port, so a single port in this set
    // means the connection was kept.
    std::set<int> ports;
    for (const auto &request : requests) {
        for (const char *side : {"BID", "ASK"})
            EXPECT_NE(request.path, day_path("EURUSD", day("2024-01-06"), side));
        ports.insert(request.client_port);
    }
    EXPECT_EQ(ports.size(), 1u) << "every request of a run reuses one connection";
    EXPECT_EQ(app.market.busy.load(), 0);

    // From here on a recorded request can only come from the second run. It must send none, not
    // even for the Saturday, and its summary counts no candles and has no first one, yet it still
    // ends with the complete stage.
    feed.clear_requests();
    auto again = download("EURUSD", "2024-01-01", "2024-01-07", "mid");
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(feed.requests().empty());
    EXPECT_EQ(again->candle_count, 0u);
    EXPECT_FALSE(again->first);
    auto events = recorder.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().stage, "complete");
}

TEST_P(FeedMarketTest, StagesArriveInOrder) {
    ASSERT_TRUE(download("EURUSD", "2024-01-05", "2024-01-05", "bid"));
    std::vector<std::string> stages;
    for (const auto &event : recorder.events())
        stages.push_back(event.stage);
    // The whole list is compared, so an extra, missing or swapped event fails, including the
    // second downloading event of this one-day run.
    EXPECT_EQ(stages, (std::vector<std::string>{"checking_cache", "downloading", "downloading",
                                                "processing", "saving", "complete"}));
}

// Several profiles' downloads are told apart by the series each event names, the retry notices
// of a fetch included.
TEST_P(FeedMarketTest, EveryEventNamesItsSeries) {
    struct Case {
        const char *type;
        std::optional<std::string> profile;
    };
    for (const Case &c : {Case{"mid", "bt-1"}, Case{"ask", std::nullopt}}) {
        recorder.clear();
        // A single 503 for the last ASK file makes one retry, after which the feed answers as
        // usual and the run succeeds. Both cases fetch that side, and the forced redownload keeps
        // stored days from hiding the request.
        feed.script(day_path("EURUSD", day("2024-01-04"), "ASK"), {fakes::answer_status(503)});
        auto summary = download("eur/usd", "2024-01-03", "2024-01-04", c.type, c.profile, true);
        ASSERT_TRUE(summary) << summary.error();
        const auto events = recorder.events();
        // Without this check the loop below could pass without having seen a retry notice.
        ASSERT_TRUE(std::ranges::any_of(
            events, [](const DownloadProgress &event) { return event.stage == "retrying"; }));
        for (const DownloadProgress &event : events) {
            EXPECT_EQ(event.symbol, "EURUSD") << event.stage;
            // The type is the one asked for, not the side being fetched: in the mid case the retry
            // of the ASK file still reports mid.
            EXPECT_EQ(event.price_type, c.type) << event.stage;
            EXPECT_EQ(event.profile_id, c.profile) << event.stage;
        }
    }
}

TEST_F(MarketTest, ProgressGoesOnlyToTheCallingWindow) {
    // Goes through the command and not straight to the engine, since the command ties the events
    // to a window; the last argument names the calling window, and each event must be sent to it.
    auto reply = call(download_dukascopy_m1,
                      {{"symbol", "EURUSD"},
                       {"fromDate", "2024-01-05"},
                       {"toDate", "2024-01-05"},
                       {"priceType", "bid"},
                       {"profileId", "bt-7"},
                       {"forceRedownload", false}},
                      "backtest-charts");
    ASSERT_TRUE(reply) << reply.error();
    const auto events = shell.events();
    ASSERT_FALSE(events.empty());
    for (const SentEvent &event : events) {
        EXPECT_EQ(event.name, "dukascopy-progress");
        EXPECT_EQ(event.target, "backtest-charts");
        EXPECT_EQ(event.payload["symbol"], "EURUSD");
        EXPECT_EQ(event.payload["priceType"], "bid");
        EXPECT_EQ(event.payload["profileId"], "bt-7");
    }
    EXPECT_EQ(events.back().payload["stage"], "complete");
}

TEST_P(FeedMarketTest, ThreeServiceErrorsEndTheRunWithTheDayAndSide) {
    const std::string path = day_path("EURUSD", day("2024-01-05"), "BID");
    // One 503 for each of the three attempts, so the run has to give up; the count of requests
    // below shows that no fourth was sent.
    feed.script(path, std::vector<fakes::FeedReply>(3, fakes::answer_status(503)));
    auto summary = download("EURUSD", "2024-01-05", "2024-01-05", "bid");
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error(), "EURUSD 2024-01-05 BID: Dukascopy returned HTTP 503 Service "
                               "Unavailable after 3 attempts.");
    const auto requests = feed.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto &request : requests) {
        EXPECT_EQ(request.user_agent, "Quillmark-Trading/1.0 Dukascopy-local-test");
    }
    std::vector<std::string> notices;
    for (const auto &event : recorder.events()) {
        if (event.stage == "retrying")
            notices.push_back(event.current_date);
    }
    // A notice names the attempt that is about to start and the wait before it, so three attempts
    // give two notices. The escaped bytes are a middle dot in UTF-8.
    EXPECT_EQ(notices, (std::vector<std::string>{"2024-01-05 BID \xC2\xB7 attempt 2/3 in 2s",
                                                 "2024-01-05 BID \xC2\xB7 attempt 3/3 in 4s"}));
    // The waits of 2 s and 4 s add up to 6000 ms; after the last attempt there is none.
    EXPECT_EQ(recorder.slept_ms(), 6'000);
    EXPECT_EQ(app.market.busy.load(), 0);
}

TEST_P(FeedMarketTest, AMissingBidDayIsNotCoveredAndItsAskIsNotAsked) {
    // Without a bid there is nothing to pair an ask with, so the ASK request for that day is left
    // out. The run itself succeeds and reports the day as missing.
    feed.set_missing(day_path("EURUSD", day("2024-01-03"), "BID"));
    auto summary = download("EURUSD", "2024-01-02", "2024-01-04", "mid");
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->missing_days, std::vector<std::string>{"2024-01-03"});
    for (const auto &request : feed.requests()) {
        EXPECT_NE(request.path, day_path("EURUSD", day("2024-01-03"), "ASK"));
    }
}

TEST_P(FeedMarketTest, InconsistentCandlesAreCountedAndNotStored) {
    std::vector<std::byte> raw;
    fakes::append_feed_record(raw, 0, 120000, 105000, 100000, 110000, 1); // high below open
    fakes::append_feed_record(raw, 60, 100000, 100000, 100000, 100000, 1);
    fakes::append_feed_record(raw, 60, 100001, 100001, 100001, 100001, 1); // same minute again
    feed.set_form(LzmaSizeForm::UnknownSizeEndMarker);
    feed.set_day_records("EURUSD", day("2024-01-05"), "BID", raw);
    auto summary = download("EURUSD", "2024-01-05", "2024-01-05", "bid");
    ASSERT_TRUE(summary) << summary.error();
    // Three records go in: the first is invalid, the other two share minute 60 and count as one
    // duplicate, and one candle is stored. The later record wins, hence the open of 1.00001.
    EXPECT_EQ(summary->invalid_count, 1u);
    EXPECT_EQ(summary->duplicate_count, 1u);
    EXPECT_EQ(summary->candle_count, 1u);
    EXPECT_DOUBLE_EQ(summary->first->open, 1.00001);
}

TEST_F(MarketTest, AnUndecodableDayEndsTheRunAndOnlyWholeFilesAreCovered) {
    // The body unpacks without error, but to 25 bytes, which are no whole number of records; the
    // failure therefore comes from decoding and not from the fetch, and is not retried into a
    // success.
    feed.set_body(
        fakes::feed_path("EURUSD", day("2024-01-03"), "BID"),
        lzma_alone_compress(std::vector<std::byte>(25), LzmaSizeForm::KnownSizeNoEndMarker)
            .value());
    auto summary = download("EURUSD", "2024-01-02", "2024-01-10", "bid");
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error(), "Dukascopy returned a truncated candle file.");
    EXPECT_EQ(app.market.busy.load(), 0);
    // Later days may have been stored while the damaged one was decoded; whatever the index
    // names has its whole file.
    auto covered = load_coverage_index(dir, std::nullopt, Series{"EURUSD", PriceType::Bid});
    ASSERT_TRUE(covered) << covered.error();
    EXPECT_TRUE(covered->contains(day("2024-01-02")));
    EXPECT_FALSE(covered->contains(day("2024-01-03")));
    for (Day covered_day : *covered) {
        // A closed Saturday is listed as covered without having a file, so reading one for it
        // would fail the check below.
        if (is_closed_saturday("EURUSD", covered_day))
            continue;
        auto path =
            dukascopy_day_path(dir, std::nullopt, Series{"EURUSD", PriceType::Bid}, covered_day);
        auto candles = read_cached_candles(root, *path);
        ASSERT_TRUE(candles) << format_day(covered_day) << ": " << candles.error();
        EXPECT_EQ(candles->size(), 1440u);
    }
}

TEST_F(MarketTest, BadRequestsAreRefusedBeforeAnythingChanges) {
    struct Case {
        const char *from;
        const char *to;
        const char *type;
        const char *message;
    };
    // One case for each rule: the date format, the order of the dates, the length of the range and
    // the price type. The third range runs past 2024-01-01, ten years after its start.
    for (const Case &c : {
             Case{"2024/01/05", "2024-01-05", "bid", "Use dates in YYYY-MM-DD format."},
             Case{"2024-01-05", "2024-01-04", "bid",
                  "End date must be on or after the start date."},
             Case{"2014-01-01", "2024-01-02", "bid",
                  "Choose a range of up to 10 calendar years per download."},
             Case{"2024-01-05", "2024-01-05", "midpoint", "Choose bid, ask, or midpoint candles."},
         }) {
        auto summary = download("EURUSD", c.from, c.to, c.type);
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error(), c.message);
    }
    // A refusal must come before the first side effect: no shared folder has been made and the
    // feed has not been asked.
    EXPECT_FALSE(std::filesystem::exists(shared_root()));
    EXPECT_TRUE(feed.requests().empty());
}

TEST_F(MarketTest, ABusyFlagRefusesAndACancelledProfileStaysRefused) {
    // The flag is a count, and a value other than zero refuses a new run.
    app.market.busy.store(2);
    auto busy = download("EURUSD", "2024-01-05", "2024-01-05", "bid");
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(),
              CommandError(ErrorCode::Busy, "Historical market data is already being downloaded or "
                                            "changed. Wait for it to finish and try again."));
    // No run holds the count that was set by hand, so the test has to take it back itself.
    app.market.busy.store(0);

    // The cancel comes before any download of this profile and is remembered under its id: the
    // later download is refused, while another profile's goes through.
    request_download_cancel(app.market, "profile-cancelled");
    auto cancelled = download("EURUSD", "2024-01-05", "2024-01-05", "bid", "profile-cancelled");
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), CommandError(ErrorCode::Cancelled, "Profile creation cancelled."));
    EXPECT_EQ(app.market.busy.load(), 0);
    EXPECT_TRUE(download("EURUSD", "2024-01-05", "2024-01-05", "bid", "another-profile"));
}

TEST_P(FeedMarketTest, ACancelDuringAHeldResponseEndsTheRunAtOnce) {
    feed.script(day_path("EURUSD", day("2024-01-05"), "BID"), {fakes::answer_held(20s)});
    EngineHooks hooks = recorder.hooks();
    // Replaces the recorder's hook with a real sleep, so that the engine's waits pass in real time
    // and the duration measured below means something.
    hooks.sleep = [](std::chrono::milliseconds slice) { std::this_thread::sleep_for(slice); };
    DownloadRequest request{.symbol = "EURUSD",
                            .from_date = "2024-01-05",
                            .to_date = "2024-01-05",
                            .price_type = "bid",
                            .profile_id = std::nullopt,
                            .force_redownload = false,
                            .busy = BusyOwnership::TakeForRun,
                            .refresh_days = std::nullopt};
    auto run = std::async(std::launch::async, [&] {
        auto result = download_dukascopy_range(app.market, dir, feed_source, request, hooks);
        // Read on the run's own thread straight after the engine returns, so it shows that the run
        // had released the flag by the time it answered.
        const bool busy_free = app.market.busy.load() == 0;
        return std::make_pair(result, busy_free);
    });
    while (feed.requests().empty())
        std::this_thread::sleep_for(5ms);
    // The request has reached the feed; the extra second puts the cancel in the middle of the held
    // response and not at its start.
    std::this_thread::sleep_for(1s);
    const auto cancelled_at = std::chrono::steady_clock::now();
    request_download_cancel(app.market, std::nullopt);
    auto [result, busy_free] = run.get();
    const auto took = std::chrono::steady_clock::now() - cancelled_at;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), CommandError(ErrorCode::Cancelled, "Download cancelled. Every "
                                                                 "completed day remains saved and "
                                                                 "can be resumed later."));
    EXPECT_TRUE(busy_free);
    // Far below the 20 s hold: the request was dropped, not waited for.
    EXPECT_LT(took, 5s);
    std::printf("cancel answered after %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

TEST_P(FeedMarketTest, ACancelledRunStillListsTheDaysItStored) {
    const Day held = day("2024-01-05");
    feed.script(day_path("EURUSD", held, "BID"), {fakes::answer_held(20s)});
    auto run = std::async(std::launch::async, [&] {
        return download("EURUSD", "2024-01-02", "2024-01-05", "bid", "bt-1");
    });
    // The run has moved past the three earlier days once the held one is requested, so the cancel
    // waits for that request and not for a fixed time.
    const auto asked_for_held = [&] {
        for (const auto &request : feed.requests()) {
            if (request.path == day_path("EURUSD", held, "BID"))
                return true;
        }
        return false;
    };
    while (!asked_for_held())
        std::this_thread::sleep_for(5ms);
    // Without a profile id the cancel also reaches a run that belongs to a profile, here bt-1.
    request_download_cancel(app.market, std::nullopt);
    auto result = run.get();
    ASSERT_FALSE(result);
    // Well within the batching interval: the days reach the index and the manifest on the way out.
    const CoverageSet stored{day("2024-01-02"), day("2024-01-03"), day("2024-01-04")};
    auto covered = load_coverage_index(dir, std::nullopt, Series{"EURUSD", PriceType::Bid});
    ASSERT_TRUE(covered) << covered.error();
    EXPECT_EQ(*covered, stored);
    auto manifest = read_file_text(root, root / "backtests/bt-1/market_data/profile_manifest.json");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(Json::parse(*manifest)["markets"]["EURUSD"]["downloadedDays"],
              Json::parse(R"(["2024-01-02","2024-01-03","2024-01-04"])"));
}

TEST_P(FeedMarketTest, StoredDaysAreCoveredAndListedInTheProfileManifest) {
    auto summary = download("EURUSD", "2024-01-05", "2024-01-06", "bid", "bt-1");
    ASSERT_TRUE(summary) << summary.error();
    auto covered = load_coverage_index(dir, std::nullopt, Series{"EURUSD", PriceType::Bid});
    ASSERT_TRUE(covered);
    // The 6th is a Saturday. It counts as covered and is listed in the manifest as well, so a
    // later run need not ask about it.
    EXPECT_EQ(*covered, (CoverageSet{day("2024-01-05"), day("2024-01-06")}));
    auto manifest = read_file_text(root, root / "backtests/bt-1/market_data/profile_manifest.json");
    ASSERT_TRUE(manifest);
    auto json = Json::parse(*manifest);
    EXPECT_EQ(json["profileId"], "bt-1");
    EXPECT_EQ(json["markets"]["EURUSD"]["downloadedDays"],
              Json::parse(R"(["2024-01-05","2024-01-06"])"));
}

// Every file but the JSON bookkeeping (which records when it was written), by relative path.
std::map<std::string, std::string> day_files_below(const std::filesystem::path &folder) {
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() != ".json") {
            // Keyed by the path below the given folder, so that trees under different roots can be
            // compared entry by entry.
            files[std::filesystem::relative(entry.path(), folder).string()] =
                read_file_text(folder, entry.path()).value();
        }
    }
    return files;
}

// Seven weeks across a month end and both daylight-saving changes of spring 2023.
TEST_F(MarketTest, SevenWeeksFromEitherServiceGiveTheSameFilesAndSummary) {
    feed.set_walking_prices();
    std::vector<CacheSummary> summaries;
    for (FeedService service : {FeedService::DayFiles, FeedService::Candles}) {
        use_service(service);
        // Each service gets a data folder of its own. In a shared one the second run would find
        // the first one's days and fetch nothing.
        dir = root / service_name({service, 0});
        auto summary = download("EURUSD", "2023-02-20", "2023-04-09", "mid");
        ASSERT_TRUE(summary) << summary.error();
        summaries.push_back(*summary);
    }
    const CacheSummary &files = summaries[0];
    const CacheSummary &service = summaries[1];
    // 20 February to 9 April are 49 days; less seven Saturdays that leaves 42, or 60480 candles.
    EXPECT_EQ(files.candle_count, 42u * 1440); // every day but the seven Saturdays
    for (const CacheSummary *summary : {&files, &service}) {
        EXPECT_EQ(summary->missing_days.size(), 0u);
        ASSERT_TRUE(summary->first && summary->last);
    }
    EXPECT_EQ(service.id, files.id);
    EXPECT_EQ(service.candle_count, files.candle_count);
    EXPECT_EQ(service.duplicate_count, files.duplicate_count);
    EXPECT_EQ(service.invalid_count, files.invalid_count);
    EXPECT_EQ(service.stored_bytes, files.stored_bytes);
    EXPECT_EQ(candle_to_json(*service.first), candle_to_json(*files.first));
    EXPECT_EQ(candle_to_json(*service.last), candle_to_json(*files.last));

    // These folder names are what service_name returned for the two services in the loop above,
    // and must change with it.
    const auto from_files = day_files_below(root / "DayFiles/market_data");
    const auto from_service = day_files_below(root / "CandleService/market_data");
    // Keeps the comparison from passing on two empty folders. With equal counts, finding each path
    // of one side on the other proves both hold the same files.
    EXPECT_GE(from_files.size(), 42u);
    ASSERT_EQ(from_service.size(), from_files.size());
    for (const auto &[path, bytes] : from_files) {
        ASSERT_TRUE(from_service.contains(path)) << path;
        // Compared inside EXPECT_TRUE so that a mismatch prints the path and not the binary
        // contents of two files.
        EXPECT_TRUE(from_service.at(path) == bytes) << path << " differs";
    }
}

// A good answer of one flat day, for a case to spoil.
nlohmann::json good_answer(Day d) {
    const auto body =
        fakes::candle_service_body(fakes::flat_day_records("EURUSD", d, "BID"), d, "EURUSD");
    // The body is not null-terminated, so its length has to be passed along.
    return nlohmann::json::parse(
        std::string(reinterpret_cast<const char *>(body.data()), body.size()));
}

std::vector<std::byte> bytes_of(const std::string &text) {
    const auto *data = reinterpret_cast<const std::byte *>(text.data());
    // The braces choose the iterator-range constructor, as pointers do not convert to std::byte;
    // the result is a copy that does not depend on the text.
    return {data, data + text.size()};
}

TEST_F(MarketTest, AnUnusableCandleAnswerFailsItsDayAndListsOnlyWholeDays) {
    use_service(FeedService::Candles);
    const Day bad = day("2024-01-03");
    struct Case {
        std::string body;
        std::string error;
    };
    const auto unusable = [](const std::string &problem) {
        return "Dukascopy's candles for 2024-01-03 BID are unusable: " + problem + ".";
    };
    nlohmann::json past_the_day = good_answer(bad);
    // The times are steps from one candle to the next. Entry 1439 is the last of 1440, and a step
    // of 2 instead of 1 moves it from 23:59 to minute 1440, which belongs to the next day.
    past_the_day["times"][1439] = 2; // the last minute steps over midnight
    nlohmann::json unequal = good_answer(bad);
    unequal["closes"].erase(unequal["closes"].size() - 1);
    nlohmann::json no_unit = good_answer(bad);
    no_unit["multiplier"] = 0;
    std::string huge = R"({"times":[)";
    const std::size_t fifty_mb = std::size_t{50} * 1024 * 1024;
    while (huge.size() < fifty_mb - 2)
        huge += "0,";
    // Cutting to three bytes short and adding three gives exactly 50 MiB, well above the 16 MB at
    // which the download is stopped.
    huge.resize(fifty_mb - 3);
    huge += "0]}";
    const Case cases[] = {
        {past_the_day.dump(), unusable("a candle lies outside the day at candle 1439")},
        {unequal.dump(), unusable("its arrays differ in length")},
        {no_unit.dump(), unusable("\"multiplier\" is not a positive number")},
        // Dropped while it arrives, before any decoding.
        {huge, "EURUSD 2024-01-03 BID: Dukascopy's answer for 2024-01-03 BID is larger than 16 MB; "
               "the download was stopped."},
    };
    const Series bid{"EURUSD", PriceType::Bid};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        // Each case starts without stored days, so the 2nd found in the index below was stored by
        // this very run before the bad day ended it.
        std::filesystem::remove_all(root / "market_data");
        feed.set_body(day_path("EURUSD", bad, "BID"), bytes_of(c.body));
        auto summary = download("EURUSD", "2024-01-02", "2024-01-04", "bid");
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error(), c.error);
        auto covered = load_coverage_index(dir, std::nullopt, bid);
        ASSERT_TRUE(covered) << covered.error();
        EXPECT_TRUE(covered->contains(day("2024-01-02")));
        EXPECT_FALSE(covered->contains(bad));
        // The bad day must leave no file either, so the folder and the index agree.
        EXPECT_FALSE(std::filesystem::exists(*dukascopy_day_path(dir, std::nullopt, bid, bad)));
        // The 4th may or may not have been stored before the failure, so whatever is listed gets
        // checked. The 2nd to the 4th are weekdays, and no Saturday needs skipping here.
        for (Day covered_day : *covered) {
            auto candles =
                read_cached_candles(root, *dukascopy_day_path(dir, std::nullopt, bid, covered_day));
            ASSERT_TRUE(candles) << candles.error();
            EXPECT_EQ(candles->size(), 1440u) << format_day(covered_day);
        }
    }
}

// Runs each FeedMarketTest case once for each feed service, with service_name labelling them; the
// MarketTest cases stay outside and choose a service themselves where it matters.
INSTANTIATE_TEST_SUITE_P(BothServices, FeedMarketTest, both_feed_services, service_name);

} // namespace
} // namespace quillmark::testing
