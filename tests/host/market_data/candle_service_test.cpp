// The candle service's addresses and the strict decoding of one day's answer.
#include "market_data/candle_service.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "bridge/json.hpp"

namespace quillmark {
namespace {

// The parse result is dereferenced without a check, so the text must be a valid date; the tests
// pass only literals.
Day day(const char *text) { return *parse_day(text); }

std::vector<std::byte> bytes_of(const std::string &text) {
    // Bytes are copied into the returned vector, so it does not depend on the string, which is
    // often a temporary. The string's terminator is not included.
    const auto *data = reinterpret_cast<const std::byte *>(text.data());
    return {data, data + text.size()};
}

// Three candles of 2024-01-05: 00:00, 00:01 and (after a gap) 00:05.
nlohmann::json three_candles() {
    // Times and prices are steps from the previous candle, counted in units of "shift" and
    // "multiplier". The times 0, 1, 4 add up to minutes 0, 1 and 5, and the opens 0, 5, -3 give
    // 108765, 108770 and 108767 units. Volumes are plain values and do not add up.
    return nlohmann::json::parse(R"({
        "timestamp": 1704412800000, "shift": 60000, "multiplier": 0.00001,
        "open": 1.08765, "high": 1.0878, "low": 1.0876, "close": 1.0877,
        "times": [0, 1, 4], "opens": [0, 5, -3], "highs": [0, 0, 10],
        "lows": [0, 2, -1], "closes": [0, -1, 7], "volumes": [1.5, 0, 12.25]})");
}

TEST(CandleServiceTest, AddressesAreUnpaddedWithOneBasedMonths) {
    // The day goes into the path as 2024/1/5: January is 1, and neither month nor day gets a
    // leading zero.
    EXPECT_EQ(candle_service_day_url("https://feed.example/v1", "EURUSD", day("2024-01-05"), "BID"),
              "https://feed.example/v1/candles/minute/EUR-USD/BID/2024/1/5");
    EXPECT_EQ(
        candle_service_day_url("http://127.0.0.1:9/v1", "USA30IDXUSD", day("2023-12-31"), "ASK"),
        "http://127.0.0.1:9/v1/candles/minute/USA30.IDX-USD/ASK/2023/12/31");
    // The current candles have no date in the path. They are asked for from the start of the day,
    // given in milliseconds: 1704412800 seconds times 1000.
    EXPECT_EQ(
        candle_service_current_url("https://feed.example/v1", "EURUSD", day("2024-01-05"), "BID"),
        "https://feed.example/v1/candles/minute/EUR-USD/BID?from=1704412800000");
}

TEST(CandleServiceTest, InstrumentNamesSplitTheQuoteAndTheKind) {
    // In these cases the last three letters are the quote currency, and an IDX or CMD before them
    // is set off by a point: USA30IDXUSD loses USD, then IDX, leaving USA30. The part that remains
    // varies in length, so the split has to work from the end.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"EURUSD", "EUR-USD"},
        {"XAUUSD", "XAU-USD"},
        {"BTCUSD", "BTC-USD"},
        {"USA30IDXUSD", "USA30.IDX-USD"},
        {"DEUIDXEUR", "DEU.IDX-EUR"},
        {"USATECHIDXUSD", "USATECH.IDX-USD"},
        {"BRENTCMDUSD", "BRENT.CMD-USD"},
        {"HKGIDXHKD", "HKG.IDX-HKD"},
    };
    for (const auto &[code, name] : cases)
        EXPECT_EQ(candle_service_instrument(code), name) << code;
}

TEST(CandleServiceTest, DeltasAccumulateFromTheBaseInWholeUnits) {
    const auto body = bytes_of(three_candles().dump());
    auto candles = decode_candle_service_day(body, day("2024-01-05"), "BID");
    ASSERT_TRUE(candles) << candles.error();
    // Fatal, because the lines below index three candles.
    ASSERT_EQ(candles->size(), 3u);
    const Candle &first = (*candles)[0];
    EXPECT_EQ(first.timestamp, 1704412800);
    // The expected prices are whole units divided once, which allows exact comparison. Adding
    // steps as doubles, such as 1.08765 + 0.00005, could differ in the last bit.
    EXPECT_EQ(first.open, 108765 / 100000.0);
    EXPECT_EQ(first.high, 108780 / 100000.0);
    EXPECT_EQ(first.volume, 1.5);
    EXPECT_EQ((*candles)[1].timestamp, 1704412860);
    EXPECT_EQ((*candles)[1].open, 108770 / 100000.0);
    EXPECT_EQ((*candles)[1].low, 108762 / 100000.0);
    EXPECT_EQ((*candles)[2].timestamp, 1704413100);
    EXPECT_EQ((*candles)[2].open, 108767 / 100000.0);
    // Traces the running sum over all candles: 108770 - 1 + 7 = 108776 units.
    EXPECT_EQ((*candles)[2].close, 108776 / 100000.0);
    // 12.25 is exact in a float, so the cast leaves the expected value unchanged.
    EXPECT_EQ((*candles)[2].volume, static_cast<double>(12.25f));
}

TEST(CandleServiceTest, AnEmptyDayHasNoCandles) {
    // The base prices, times and units stay in place and only the arrays are emptied, so a day
    // without trades must decode as success with no candles, not as an error.
    nlohmann::json answer = three_candles();
    for (const char *key : {"times", "opens", "highs", "lows", "closes", "volumes"})
        answer[key] = nlohmann::json::array();
    auto candles = decode_candle_service_day(bytes_of(answer.dump()), day("2024-01-05"), "BID");
    ASSERT_TRUE(candles) << candles.error();
    EXPECT_TRUE(candles->empty());
}

TEST(CandleServiceTest, MalformedAnswersFailTheDayNamingTheProblem) {
    // Each case damages one thing in an otherwise good answer and gives the words expected in the
    // error. Candle numbers in those words count from zero.
    struct Case {
        std::function<void(nlohmann::json &)> spoil;
        const char *problem;
    };
    // Some cases are less plain than they look. A time step of 1440 puts candle 2 at minute 1441,
    // past the day's last minute, 1439. The largest 64-bit step would overflow when multiplied by
    // 60000, yet must still be reported as outside the day. A step of 1.0 is refused for being
    // written as a fraction. An open of 1.087655 is 108765.5 units, and a low step of -200000
    // takes 108762 below zero.
    const Case cases[] = {
        {[](auto &a) { a["times"][2] = 1440; }, "a candle lies outside the day at candle 2"},
        {[](auto &a) { a["timestamp"] = 1704412800000 - 60000; },
         "a candle lies outside the day at candle 0"},
        {[](auto &a) { a["times"][1] = -1; },
         "a time step is not a whole number of zero or more at candle 1"},
        {[](auto &a) { a["times"][1] = 1.0; },
         "a time step is not a whole number of zero or more at candle 1"},
        {[](auto &a) { a["times"][1] = 9223372036854775807LL; },
         "a candle lies outside the day at candle 1"},
        {[](auto &a) { a["timestamp"] = 1704412800500; },
         "a candle does not start on a whole second at candle 0"},
        {[](auto &a) { a["opens"][1] = 0.5; },
         "\"opens\" holds a value that is not a whole number at candle 1"},
        {[](auto &a) { a["lows"][2] = -200000; }, "a price runs out of range at candle 2"},
        {[](auto &a) { a["volumes"][0] = -1; },
         "a volume is not a number of zero or more at candle 0"},
        {[](auto &a) { a["volumes"][0] = "1"; },
         "a volume is not a number of zero or more at candle 0"},
        {[](auto &a) { a["highs"].push_back(0); }, "its arrays differ in length"},
        {[](auto &a) { a["volumes"].erase(0); }, "its arrays differ in length"},
        {[](auto &a) { a["multiplier"] = 0; }, "\"multiplier\" is not a positive number"},
        {[](auto &a) { a["multiplier"] = -0.001; }, "\"multiplier\" is not a positive number"},
        {[](auto &a) { a["shift"] = 0; }, "\"shift\" is not positive"},
        {[](auto &a) { a["shift"] = 60000.5; }, "\"shift\" is not a whole number"},
        {[](auto &a) { a.erase("closes"); }, "\"closes\" is missing"},
        {[](auto &a) { a["times"] = 3; }, "\"times\" is not an array"},
        {[](auto &a) { a["open"] = 1.087655; }, "\"open\" is not a whole number of price units"},
        {[](auto &a) { a["close"] = -1.0; }, "\"close\" is not a whole number of price units"},
        {[](auto &a) { a = nlohmann::json::array(); }, "the answer is not a JSON object"},
    };
    for (const Case &c : cases) {
        // Built anew for each case, so that one case's damage cannot reach the next.
        nlohmann::json answer = three_candles();
        c.spoil(answer);
        auto candles = decode_candle_service_day(bytes_of(answer.dump()), day("2024-01-05"), "ASK");
        // Fatal, since error() may only be read when decoding failed.
        ASSERT_FALSE(candles) << c.problem;
        // The full sentence is compared, so the day and the side passed in must appear in it along
        // with the problem.
        EXPECT_EQ(candles.error(),
                  std::string("Dukascopy's candles for 2024-01-05 ASK are unusable: ") + c.problem +
                      ".");
    }
}

TEST(CandleServiceTest, TextThatIsNotJsonOrTooLargeIsRefused) {
    // Forty characters end inside the object, so the text cannot be complete JSON.
    auto cut = decode_candle_service_day(bytes_of(three_candles().dump().substr(0, 40)),
                                         day("2024-01-05"), "BID");
    ASSERT_FALSE(cut);
    // Only the beginning is compared, because the words after the colon describe the parse failure
    // in detail and are not fixed by this test.
    EXPECT_TRUE(cut.error().message.starts_with(
        "Dukascopy's candles for 2024-01-05 BID are unusable: the answer is not JSON: "))
        << cut.error();
    // One byte over the limit. Blanks alone are not JSON either, so getting the size message shows
    // that the length is checked before parsing.
    std::vector<std::byte> huge(max_candle_answer_bytes + 1, std::byte{' '});
    auto refused = decode_candle_service_day(huge, day("2024-01-05"), "BID");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Dukascopy's candles for 2024-01-05 BID are unusable: the answer is "
                               "larger than 16 MB (16777217 bytes).");
}

} // namespace
} // namespace quillmark
