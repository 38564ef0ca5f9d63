// The replay reader: ordering, duplicates, range ends, truncated files, bookkeeping and races.
#include "market_data/candle_feed.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <span>
#include <thread>
#include <utility>

#include <sys/stat.h>

#include "bridge/reply.hpp"
#include "market_data/coverage_index.hpp"
#include "market_data/records.hpp"
#include "market_fixture.hpp"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Midnight UTC at the start of 2024-01-05, in seconds as candles store it. Reads take
// milliseconds, hence the many factors of 1000; jan5 + 86340 is the day's last minute, 23:59.
constexpr std::int64_t jan5 = 1704412800;

// Tests write day files of the EURUSD mid series with store() and read them back either directly
// through read() or as a command through call(). No download is needed, so each test decides
// exactly which records, in which order, a file holds.
class ReadTest : public MarketTest {
protected:
    fs::path day_file(const std::string &text) {
        return *dukascopy_day_path(dir, std::nullopt, Series{"EURUSD", PriceType::Mid},
                                   day(text.c_str()));
    }
    // The candles are written in the order given, unsorted and with any repeats, and replace the
    // day's earlier file. A failed assertion here only leaves this helper, not the test that
    // called it.
    void store(const std::string &text, const std::vector<Candle> &candles) {
        fs::create_directories(day_file(text).parent_path());
        ASSERT_TRUE(write_cached_candles(root, day_file(text), candles));
    }
    std::expected<std::vector<Candle>, Error> read(std::int64_t from_ms, std::int64_t to_ms,
                                                   std::optional<std::string> profile = {},
                                                   std::string type = "mid") {
        return read_m1_candles(app.market, dir, {"EURUSD", type, from_ms, to_ms, profile},
                               app.helpers);
    }
};

// All four prices are the same, so one number is enough to tell which stored record was answered.
Candle at(std::int64_t timestamp, double price) {
    return {timestamp, price, price, price, price, 1};
}

TEST_F(ReadTest, AnswersOneCandlePerTimestampAscendingWithBothEnds) {
    store("2024-01-05", {at(jan5 + 120, 3), at(jan5, 1), at(jan5 + 60, 2), at(jan5 + 120, 4),
                         at(jan5 + 86340, 5)});
    // Both ends are inclusive: the first candle lies exactly on the start and the last exactly on
    // the end, and both are answered.
    auto candles = read(jan5 * 1000, (jan5 + 86340) * 1000);
    ASSERT_TRUE(candles) << candles.error();
    std::vector<std::int64_t> times;
    for (const Candle &c : *candles)
        times.push_back(c.timestamp);
    EXPECT_EQ(times, (std::vector<std::int64_t>{jan5, jan5 + 60, jan5 + 120, jan5 + 86340}));
    EXPECT_EQ((*candles)[2].open, 4); // the later record of a timestamp wins

    // The price type is accepted with spaces around it and in capitals. Start and end are the same
    // instant, which is a valid range of one candle.
    auto one = read((jan5 + 60) * 1000, (jan5 + 60) * 1000, {}, " MID ");
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front().timestamp, jan5 + 60);
}

TEST_F(ReadTest, TheCommandAnswersTheCandlesAsJsonText) {
    // The candles are stored latest first and must come back ascending. 0.1 + 0.2 is
    // 0.30000000000000004 as a double, so a reply written with fewer digits would not compare
    // equal.
    store("2024-01-05", {at(jan5 + 60, 1.1), at(jan5, 0.1 + 0.2)});
    auto reply = call(read_dukascopy_m1, {{"symbol", "EURUSD"},
                                          {"priceType", "mid"},
                                          {"fromMs", jan5 * 1000},
                                          {"toMs", (jan5 + 60) * 1000},
                                          {"profileId", nullptr}});
    ASSERT_TRUE(reply) << reply.error();
    auto envelope = parse_json_limited(reply_envelope(std::move(reply)));
    ASSERT_TRUE(envelope) << envelope.error();
    const Json &candles = (*envelope)["value"];
    Json expected = Json::array();
    for (const Candle &c : {at(jan5, 0.1 + 0.2), at(jan5 + 60, 1.1)})
        expected.push_back(candle_to_json(c));
    EXPECT_EQ(candles, expected);

    auto refused = call(read_dukascopy_m1, {{"symbol", "EURUSD"},
                                            {"priceType", "mid"},
                                            {"fromMs", 1000},
                                            {"toMs", 999},
                                            {"profileId", nullptr}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Replay end time must be after its start time.");
}

// The reader and its reply write into the rooms of the last large read: a smaller range read
// after a larger one answers its own candles and nothing of the earlier ones.
TEST_F(ReadTest, ARangeReadAfterALargerOneAnswersOnlyItsOwnCandles) {
    const int days = 20; // more than a megabyte of candles and of reply text
    for (int d = 0; d < days; ++d) {
        std::vector<Candle> minutes;
        // The whole part of a price names its day and the fraction its minute: day 1 starts at 2,
        // and the last minute adds only 0.01439. A candle left over from another day is therefore
        // easy to recognise.
        for (int m = 0; m < 1440; ++m)
            minutes.push_back(at(jan5 + d * 86400 + m * 60, 1 + d + m * 1e-5));
        char date[] = "2024-01-05";
        // Writes the day of the month as two digits: d = 0 gives "05", d = 19 gives "24". This
        // holds only while the days stay within January.
        date[8] = static_cast<char>('0' + (5 + d) / 10);
        date[9] = static_cast<char>('0' + (5 + d) % 10);
        store(date, minutes);
    }
    auto answer = [&](std::int64_t from, std::int64_t to) {
        auto reply = call(read_dukascopy_m1, {{"symbol", "EURUSD"},
                                              {"priceType", "mid"},
                                              {"fromMs", from * 1000},
                                              {"toMs", to * 1000},
                                              {"profileId", nullptr}});
        // An ASSERT cannot be used in a lambda that returns a value, so a failed reply is only
        // recorded here.
        EXPECT_TRUE(reply) << reply.error();
        std::string text = reply_envelope(std::move(reply));
        // The value is parsed into its own JSON before the text is handed back, because the room
        // may then be reused by the next reply.
        Json value = Json::parse(text)["value"];
        return_reply_text(std::move(text)); // as a shell does once the reply is sent
        return value;
    };
    // The end is the midnight after the last stored day, where no candle exists, so the count is
    // exactly 20 * 1440 = 28800.
    EXPECT_EQ(answer(jan5, jan5 + days * 86400).size(), days * 1440u);
    // The first pass follows the large read and the second follows a small one. The range runs
    // from the second day's midnight to the third day's 23:59, which makes 2880 candles.
    for (int pass = 0; pass < 2; ++pass) {
        const Json two_days = answer(jan5 + 86400, jan5 + 3 * 86400 - 60);
        ASSERT_EQ(two_days.size(), 2 * 1440u);
        EXPECT_EQ(two_days.front(), candle_to_json(at(jan5 + 86400, 2)));
        EXPECT_EQ(two_days.back()["timestamp"], jan5 + 3 * 86400 - 60);
    }
}

// The candles of a reply envelope: the JSON form's array, or the bytes form's records.
std::vector<Candle> candles_of_json_envelope(const std::string &text) {
    std::vector<Candle> candles;
    const Json envelope = Json::parse(text);
    // value() throws if a candle cannot be read back, so a malformed entry fails the test instead
    // of being left out.
    for (const Json &value : envelope.at("value"))
        candles.push_back(candle_from_json(value).value());
    return candles;
}

std::vector<Candle> candles_of_bytes_envelope(std::string_view text) {
    EXPECT_TRUE(text.starts_with(bytes_reply_head));
    text.remove_prefix(bytes_reply_head.size());
    EXPECT_EQ(text.size() % sizeof(Candle), 0u);
    std::vector<Candle> candles(text.size() / sizeof(Candle));
    // The records are copied as bytes because the text after the head need not be aligned for a
    // Candle. The length must be a whole number of records, since the vector was sized by dividing
    // it.
    std::ranges::copy(std::as_bytes(std::span(text)),
                      std::as_writable_bytes(std::span(candles)).begin());
    return candles;
}

// Record for record, bit for bit.
bool same_candles(const std::vector<Candle> &a, const std::vector<Candle> &b) {
    return std::ranges::equal(std::as_bytes(std::span(a)), std::as_bytes(std::span(b)));
}

// A year of weekdays with gaps: missing days, a missing hour, both United States and European
// daylight-time changes, a day stored out of order with a repeated minute, and prices that need
// every digit of a double.
TEST_F(ReadTest, TheBytesFormAndTheJsonFormAnswerTheSameCandlesForAYear) {
    const Day first = day("2024-01-01");
    const Day last = day("2024-12-31");
    for (Day d = first; d <= last; d += std::chrono::days(1)) {
        const std::chrono::weekday weekday{d};
        const auto days = (d - first).count();
        // Day 42 is one of the gaps, since 42 % 37 is 5. The range "inside a missing day" below
        // relies on it.
        if (weekday == std::chrono::Saturday || days % 37 == 5)
            continue; // closed, or a gap in the cache
        const std::int64_t start = std::chrono::sys_seconds(d).time_since_epoch().count();
        // The four days of the clock changes get every minute. The others get every 53rd, 28
        // candles at most, which keeps the year small while the times still fall on uneven
        // minutes.
        const bool full = d == day("2024-03-10") || d == day("2024-03-31") ||
                          d == day("2024-10-27") || d == day("2024-11-03");
        std::vector<Candle> minutes;
        for (int m = 0; m < 1440; m += full ? 1 : 53) {
            if (m / 60 == 13 && days % 5 == 2)
                continue; // an hour missing inside the day
            const double price = 1.0 + days * 1e-3 + m * 1e-7 + 1.0 / 3;
            minutes.push_back({start + m * 60, price, price + 2e-5, price - 3e-5, price + 1e-5,
                               m % 7 == 0 ? 0.0 : m * 0.37});
        }
        // After the swap the day's second minute stands first, and a copy of it with another close
        // goes to the end. The reader has to sort the day and also pick the later of the two
        // records.
        if (days % 11 == 3 && minutes.size() > 2) {
            std::swap(minutes[0], minutes[1]);
            minutes.push_back(minutes[0]);
            minutes.back().close += 1e-4; // stored last: this one is answered
        }
        const std::string date = format_day(d);
        store(date, minutes);
    }
    const std::int64_t from = std::chrono::sys_seconds(first).time_since_epoch().count() * 1000;
    // One millisecond before the next midnight, so the whole of December 31 is inside the range.
    const std::int64_t to =
        std::chrono::sys_seconds(last + std::chrono::days(1)).time_since_epoch().count() * 1000 - 1;
    // 07:00 UTC on March 10 is the moment when New York clocks go from 2:00 to 3:00. Candle times
    // are UTC, so no hour may be missing or doubled around it.
    const std::int64_t spring =
        (std::chrono::sys_seconds(day("2024-03-10")).time_since_epoch().count() + 7 * 3600) * 1000;
    struct Range {
        const char *name;
        std::int64_t from_ms;
        std::int64_t to_ms;
    };
    // The half minute range starts at 06:59:30 and ends one millisecond before 07:02, so it holds
    // the candles of 07:00 and 07:01 only. The missing day must give an empty answer in both
    // forms, not an error.
    for (const Range &range :
         {Range{"the year", from, to},
          Range{"across a daylight change", spring - 3600000, spring + 3600000},
          Range{"one minute", spring, spring},
          Range{"inside a missing day", from + 42 * 86400000LL, from + 43 * 86400000LL - 1},
          Range{"from a half minute", spring - 30000, spring + 119999}}) {
        SCOPED_TRACE(range.name);
        const Json args{{"symbol", "EURUSD"},
                        {"priceType", "mid"},
                        {"fromMs", range.from_ms},
                        {"toMs", range.to_ms},
                        {"profileId", nullptr}};
        // The direct read is the reference. Comparing both replies with it, and not just with each
        // other, also catches a mistake the two forms share.
        auto expected = read(range.from_ms, range.to_ms);
        ASSERT_TRUE(expected) << expected.error();
        const std::string json = reply_envelope(call(read_dukascopy_m1, args));
        const std::string bytes = reply_envelope(call(read_dukascopy_m1_bytes, args));
        EXPECT_EQ(reply_content_type(json), "application/json; charset=utf-8");
        EXPECT_EQ(reply_content_type(bytes), "application/octet-stream");
        EXPECT_TRUE(same_candles(candles_of_bytes_envelope(bytes), *expected));
        EXPECT_TRUE(same_candles(candles_of_json_envelope(json), *expected));
        if (range.from_ms == from) {
            // Guards against a comparison of nearly empty lists passing: the four full days alone
            // give more than 5000 candles.
            EXPECT_GT(expected->size(), 5000u);
        }
    }
}

TEST_F(ReadTest, ARefusedBytesReadIsAJsonRejection) {
    // The refusal must not carry the bytes head, or a page would take the error text for candle
    // records.
    const std::string text =
        reply_envelope(call(read_dukascopy_m1_bytes, {{"symbol", "EURUSD"},
                                                      {"priceType", "mid"},
                                                      {"fromMs", 1000},
                                                      {"toMs", 999},
                                                      {"profileId", nullptr}}));
    EXPECT_EQ(reply_content_type(text), "application/json; charset=utf-8");
    EXPECT_EQ(Json::parse(text).at("error"), "Replay end time must be after its start time.");
}

TEST_F(ReadTest, ARangeBeyondTenYearsIsRefusedBeforeAnythingIsAllocated) {
    // Years 1 to 9999 once asked for hundreds of gigabytes up front.
    const std::int64_t year_1 = -62135596800LL * 1000;
    const std::int64_t year_9999 = 253402300799LL * 1000;
    EXPECT_EQ(read(year_1, year_9999).error(), "Choose a replay range of up to 10 calendar years.");
    // Ten calendar years from 2024-01-05 are 3650 days and three leap days, so 3653 days later is
    // the tenth anniversary, already one day too far. With 3652 days the range ends on 2034-01-04
    // and is accepted.
    EXPECT_EQ(read(jan5 * 1000, (jan5 + 3653LL * 86400) * 1000).error(),
              "Choose a replay range of up to 10 calendar years.");
    store("2024-01-05", {at(jan5, 1)});
    auto decade = read(jan5 * 1000, (jan5 + 3652LL * 86400) * 1000);
    ASSERT_TRUE(decade) << decade.error();
    EXPECT_EQ(decade->size(), 1u);
    EXPECT_LT(decade->capacity(), 1440u); // sized from the stored day, not the decade
}

TEST_F(ReadTest, ADayFileThatIsALinkIsRefused) {
    store("2024-01-04", {at(jan5 - 86400, 1)});
    // The target sits beside the data folder, not in it, and is a copy of a valid day file. The
    // refusal can then come only from the link and not from the contents.
    const fs::path outside = root.string() + "-outside.bin";
    fs::copy_file(day_file("2024-01-04"), outside, fs::copy_options::overwrite_existing);
    fs::create_symlink(outside, day_file("2024-01-05"));
    auto candles = read((jan5 - 86400) * 1000, (jan5 + 86399) * 1000);
    // Removed before the assertions, since a failing one would leave the test and the file behind.
    fs::remove(outside);
    ASSERT_FALSE(candles);
    EXPECT_EQ(candles.error(), "Refused: a link in the data folder leads outside it.");
}

TEST_F(ReadTest, ATruncatedDayFailsTheWholeRead) {
    store("2024-01-04", {at(jan5 - 86400, 1)});
    fs::create_directories(day_file("2024-01-05").parent_path());
    // 100 bytes are not a whole number of candle records. The day before is intact, yet the read
    // must fail rather than answer half the range without saying so.
    std::ofstream(day_file("2024-01-05"), std::ios::binary) << std::string(100, 'x');
    auto candles = read((jan5 - 86400) * 1000, (jan5 + 86399) * 1000);
    ASSERT_FALSE(candles);
    EXPECT_EQ(candles.error(),
              "Local Dukascopy cache is truncated: " + day_file("2024-01-05").string());
}

TEST_F(ReadTest, ADayFileThatGrowsWhileTheRangeIsReadIsReadAgainWhole) {
    store("2024-01-05", {at(jan5, 1), at(jan5 + 60, 2)});
    std::vector<Candle> room;
    int asked = 0;
    // The callback is told how many candles the files hold and returns the room to read them into.
    // If the files no longer fit that count, the reader must ask again instead of answering the
    // first two candles only.
    auto count = read_m1_candles_into(
        app.market, dir, {"EURUSD", "mid", jan5 * 1000, (jan5 + 86340) * 1000, {}}, app.helpers,
        [&](std::size_t stored) {
            // The first room is sized before a download replaces the day with a longer file.
            if (asked++ == 0)
                store("2024-01-05", {at(jan5, 1), at(jan5 + 60, 2), at(jan5 + 120, 3)});
            room.assign(stored, Candle{});
            return std::span(room);
        });
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(*count, 3u);
    EXPECT_EQ(room[2].timestamp, jan5 + 120);
}

// A long range is read on several threads at once: whatever the files hold, and however they change
// between the sizing and the reading, the answer is what reading them one by one gives.
TEST_F(ReadTest, ALongRangeAnswersWhatReadingItsFilesOneByOneGives) {
    const Day first = day("2024-01-01");
    const auto nth = [&](int n) { return format_day(first + std::chrono::days(n)); };
    const auto start_of = [&](int n) {
        return std::chrono::sys_seconds(first + std::chrono::days(n)).time_since_epoch().count();
    };
    // One candle an hour. The starting price marks which version of a day a record came from,
    // because the regular files use the day's own number.
    const auto hours = [&](int n, double price) {
        std::vector<Candle> candles;
        for (int h = 0; h < 24; ++h)
            candles.push_back(at(start_of(n) + h * 3600, price + h));
        return candles;
    };
    constexpr int day_count = 200;
    struct Case {
        const char *name;
        std::function<void()> before;    // the files as the read finds them
        std::function<void()> meanwhile; // what changes between the sizing and the reading
    };
    const std::vector<Case> cases = {
        {"every day whole and in order", [] {}, [] {}},
        {"a late day holding the hours of the day before it, stored last",
         [&] {
             auto late = hours(150, 7);
             const auto before = hours(149, 9);
             late.insert(late.end(), before.begin(), before.end());
             store(nth(150), late);
         },
         [] {}},
        {"an early day stored backwards",
         [&] {
             auto backwards = hours(3, 5);
             std::ranges::reverse(backwards);
             store(nth(3), backwards);
         },
         [] {}},
        {"a late day shrinking after the sizing", [] {},
         [&] { store(nth(170), {at(start_of(170) + 60, 4)}); }},
        {"a late day growing after the sizing", [] {},
         [&] {
             auto longer = hours(180, 2);
             longer.push_back(at(start_of(180) + 86340, 3));
             store(nth(180), longer);
         }},
        {"a missing day appearing after the sizing", [&] { fs::remove(day_file(nth(120))); },
         [&] { store(nth(120), hours(120, 6)); }},
    };
    // The range starts at 05:00 of the first day and ends at 07:00 of the last, so both outer
    // files are only partly used.
    const std::int64_t from_ms = (start_of(0) + 5 * 3600) * 1000;
    const std::int64_t to_ms = (start_of(day_count - 1) + 7 * 3600) * 1000;
    for (const Case &read_case : cases) {
        SCOPED_TRACE(read_case.name);
        // Every file is written anew for each case, and the days without one are removed again, so
        // nothing an earlier case changed carries over.
        for (int n = 0; n < day_count; ++n) {
            if (n % 7 != 5) // a day in seven has no file
                store(nth(n), hours(n, n));
            else
                fs::remove(day_file(nth(n)));
        }
        read_case.before();
        std::vector<Candle> room;
        int asked = 0;
        auto count = read_m1_candles_into(app.market, dir, {"EURUSD", "mid", from_ms, to_ms, {}},
                                          app.helpers, [&](std::size_t stored) {
                                              // The change happens when the room is first asked
                                              // for: after the files were sized and before they
                                              // are read.
                                              if (asked++ == 0)
                                                  read_case.meanwhile();
                                              room.assign(stored, Candle{});
                                              return std::span(room);
                                          });
        ASSERT_TRUE(count) << count.error();
        // The room was sized for all stored records. Candles outside the range and repeated
        // timestamps make the real count smaller.
        room.resize(*count);
        // One by one: every file in day order, the last record of each timestamp kept.
        std::map<std::int64_t, Candle> expected;
        for (int n = 0; n < day_count; ++n) {
            if (!fs::exists(day_file(nth(n))))
                continue;
            const auto stored = read_cached_candles(root, day_file(nth(n)));
            ASSERT_TRUE(stored) << stored.error();
            for (const Candle &candle : *stored) {
                if (candle.timestamp * 1000 >= from_ms && candle.timestamp * 1000 <= to_ms)
                    expected[candle.timestamp] = candle;
            }
        }
        std::vector<Candle> one_by_one;
        for (const auto &[timestamp, candle] : expected)
            one_by_one.push_back(candle);
        EXPECT_TRUE(same_candles(room, one_by_one));
        // Of the 200 days 172 have a file, which gives 4128 candles. The cut first and last days
        // take away 5 and 16, leaving 4107, and the cases change that by a few dozen at most.
        EXPECT_GT(one_by_one.size(), 4000u);
    }

    // The first day in order that cannot be read fails the read, wherever it lies.
    fs::resize_file(day_file(nth(190)), 100);
    fs::resize_file(day_file(nth(130)), 50);
    auto refused = read(from_ms, to_ms);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Local Dukascopy cache is truncated: " + day_file(nth(130)).string());
}

TEST_F(ReadTest, RefusalsComeInOrder) {
    EXPECT_EQ(read(1000, 999).error(), "Replay end time must be after its start time.");
    EXPECT_EQ(read(0, 1, {}, "midpoint").error(), "Choose bid, ask, or midpoint candles.");
    // This range is also far longer than ten years, but the unusable start time is reported first.
    // The same goes for the end time below.
    EXPECT_EQ(read(std::numeric_limits<std::int64_t>::min(), 0).error(),
              "Invalid replay start time.");
    EXPECT_EQ(read(0, std::numeric_limits<std::int64_t>::max()).error(),
              "Invalid replay end time.");
    // A day without a file is not an error: the read succeeds with no candles.
    auto empty = read(jan5 * 1000, jan5 * 1000 + 1000);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST_F(ReadTest, ABusyFlagLeavesTheProfileManifestAlone) {
    store("2024-01-05", {at(jan5, 1)});
    // With the flag set the candles are still answered and only the profile's bookkeeping is
    // skipped. The same read writes the manifest once the flag is clear.
    app.market.busy.store(1);
    auto candles = read(jan5 * 1000, jan5 * 1000, "bt-1");
    app.market.busy.store(0);
    ASSERT_TRUE(candles);
    EXPECT_EQ(candles->size(), 1u);
    EXPECT_FALSE(fs::exists(root / "backtests/bt-1/market_data/profile_manifest.json"));
    ASSERT_TRUE(read(jan5 * 1000, jan5 * 1000, "bt-1"));
    EXPECT_TRUE(fs::exists(root / "backtests/bt-1/market_data/profile_manifest.json"));
}

TEST_F(ReadTest, TheProfileManifestIsWrittenOnlyWhenWhatItSaysChanges) {
    store("2024-01-05", {at(jan5, 1)});
    const fs::path manifest = root / "backtests/bt-1/market_data/profile_manifest.json";
    // The inode and device identify the file on disk. Replacing the manifest gives it a new
    // identity even if the text stays the same, which comparing contents would not show.
    const auto identity = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(manifest.c_str(), &st), 0);
        return std::pair(st.st_ino, st.st_dev);
    };
    ASSERT_TRUE(read(jan5 * 1000, jan5 * 1000, "bt-1"));
    const auto first = identity();
    ASSERT_TRUE(read(jan5 * 1000, jan5 * 1000, "bt-1"));
    EXPECT_EQ(identity(), first) << "the same read rewrote the manifest";
    ASSERT_TRUE(read((jan5 - 86400) * 1000, jan5 * 1000, "bt-1"));
    EXPECT_NE(identity(), first) << "a read of another range left the manifest as it was";
    auto text = read_file_text(root, manifest);
    ASSERT_TRUE(text);
    auto read_back = profile_manifest_from_json(*parse_record_json(*text));
    ASSERT_TRUE(read_back) << read_back.error();
    // The manifest records the range that was asked for: January 4 has no stored file, yet it
    // becomes the start.
    EXPECT_EQ(read_back->markets.at("EURUSD").requested_from, "2024-01-04");
}

TEST_F(ReadTest, ADownloadAndAProfileReadAtOnceLeaveWholeRecords) {
    // Every day answers after a short hold, so the download's writes overlap the reads.
    for (Day d = day("2024-01-01"); d <= day("2024-01-12"); d += std::chrono::days(1)) {
        feed.script(fakes::feed_path("EURUSD", d, "BID"), {fakes::answer_held(15ms)});
    }
    // Stored before the download starts. The reads then have something to find, and the index must
    // still list this day after the download has written its own.
    store("2023-12-29", {at(jan5 - 7 * 86400, 1)});
    auto run = std::async(std::launch::async, [&] {
        return download("EURUSD", "2024-01-01", "2024-01-12", "mid", "bt-download");
    });
    std::vector<std::string> failures;
    // Polls without waiting, so the reads follow each other for as long as the download runs.
    // Failures are collected rather than asserted, which keeps the overlap going to the end.
    while (run.wait_for(0ms) != std::future_status::ready) {
        auto candles = read((jan5 - 7 * 86400) * 1000, jan5 * 1000, "bt-reader", "mid");
        if (!candles)
            failures.push_back(candles.error().message);
    }
    ASSERT_TRUE(run.get());
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(failures.empty()) << failures.front();
    // Reads made during the download may have left the manifest alone because of the busy flag.
    // This one runs after it and makes sure "bt-reader" has a manifest to check below.
    ASSERT_TRUE(read((jan5 - 7 * 86400) * 1000, jan5 * 1000, "bt-reader"));

    auto index = read_coverage_index(
        *read_file_text(root, shared_root() / "EURUSD/m1/coverage_mid.index.json"));
    ASSERT_TRUE(index) << index.error();
    EXPECT_EQ(index->covered_days.size(), 13u); // the old day and the twelve downloaded
    for (const char *profile : {"bt-download", "bt-reader"}) {
        auto text = read_file_text(root, root / "backtests" / profile /
                                             "market_data/profile_manifest.json");
        ASSERT_TRUE(text);
        auto manifest = profile_manifest_from_json(*parse_record_json(*text));
        ASSERT_TRUE(manifest) << manifest.error();
        EXPECT_TRUE(manifest->markets.contains("EURUSD"));
    }
}

TEST(MarketRecords, TextAfterTheValueIsRefusedEvenBehindANulByte) {
    ASSERT_TRUE(parse_record_json(R"({"a":1})"));
    // The length is given so that the NUL becomes part of the text: seven characters of JSON and
    // the NUL make 8. Without it the string would end before the NUL and be accepted.
    EXPECT_EQ(parse_record_json(std::string("{\"a\":1}\0", 8)).error(), "a NUL byte in JSON text");
    EXPECT_FALSE(parse_record_json(std::string("123\0", 4)));
}

} // namespace
} // namespace quillmark::testing
