// The candle JSON writer: exact round trips of awkward numbers, the text of plain prices, keys.
#include "market_data/candle_json.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/json.hpp"

namespace quillmark::testing {
namespace {

// JSON has no literal for not-a-number or the infinities, so the tests expect null wherever such a
// value was stored; expect_same_number holds that rule.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Starts from an empty string, so the result is the complete array. Some tests compare this text
// directly and others read it back through parsed_candles.
std::string candles_text(const std::vector<Candle> &candles) {
    std::string text;
    append_candles_json(text, candles);
    return text;
}

// The number `value` became, read back by the guarded parser the bridge uses.
std::vector<Json> parsed_candles(const std::vector<Candle> &candles) {
    // Kept in a local so that the failure message below can show the text that would not parse.
    const std::string text = candles_text(candles);
    auto parsed = parse_json_limited(text);
    // This has to be EXPECT, since a fatal ASSERT can only stand in a function returning void. The
    // streamed error() is evaluated only when the check fails, so it is not reached on a
    // successful parse.
    EXPECT_TRUE(parsed) << parsed.error() << "\n" << text;
    // The empty result makes the callers' size check fail in turn, so they stop before indexing
    // into candles that were not read.
    if (!parsed || !parsed->is_array())
        return {};
    return std::vector<Json>(parsed->begin(), parsed->end());
}

// Non-finite values are settled first, because they must have become null and a null has no number
// to compare.
void expect_same_number(const Json &text_value, double value) {
    if (!std::isfinite(value)) {
        EXPECT_TRUE(text_value.is_null()) << value;
        return;
    }
    // Must come before get<double>(), which throws on a null. It accepts JSON integers too, as a
    // price of 100 is written without a point. A failure leaves only this helper, so the caller
    // goes on to its next field.
    ASSERT_TRUE(text_value.is_number()) << value;
    // Bit equality, so a near miss in the last digit fails.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(text_value.get<double>()),
              std::bit_cast<std::uint64_t>(value))
        << "wrote " << text_value.dump() << " for " << value;
}

// Order matters as well as content: the candle parsed at each position must match the one stored
// there.
void expect_round_trip(const std::vector<Candle> &candles) {
    const std::vector<Json> parsed = parsed_candles(candles);
    // Returns here on a mismatch, so the loop cannot index past the end of a shorter parsed list.
    ASSERT_EQ(parsed.size(), candles.size());
    for (std::size_t i = 0; i < candles.size(); ++i) {
        // Read as a 64-bit integer rather than a double, which could not tell neighbouring values
        // apart near the ends of the range.
        EXPECT_EQ(parsed[i]["timestamp"].get<std::int64_t>(), candles[i].timestamp);
        expect_same_number(parsed[i]["open"], candles[i].open);
        expect_same_number(parsed[i]["high"], candles[i].high);
        expect_same_number(parsed[i]["low"], candles[i].low);
        expect_same_number(parsed[i]["close"], candles[i].close);
        expect_same_number(parsed[i]["volume"], candles[i].volume);
    }
}

// The name becomes part of the generated test's name, so it must be unique in the table and use
// only letters, digits and underscores.
struct NumberCase {
    const char *name;
    double value;
};

// The values sit where number formatting tends to change: the ends of the double range, sums whose
// shortest text has 17 digits, and floats widened to double, which need far more digits than their
// literals show. 9007199254740992 is 2^53, above which doubles skip odd integers, and
// 4503599627370495.5 lies just under 2^52, above which they hold no halves.
const NumberCase awkward_numbers[] = {
    {"zero", 0.0},
    {"negative", -1.5},
    {"negative_price", -1.08765},
    {"tiny", 1e-9},
    {"tinier", 1.5e-11},
    {"smallest_normal", std::numeric_limits<double>::min()},
    {"smallest_subnormal", std::numeric_limits<double>::denorm_min()},
    {"huge", 1e300},
    {"largest", std::numeric_limits<double>::max()},
    {"needs_17_digits", 0.1 + 0.2},
    {"third", 1.0 / 3.0},
    {"pi", 3.141592653589793},
    {"just_below_two", 2.0 - std::numeric_limits<double>::epsilon()},
    {"five_decimals", 1.08765},
    {"smallest_point", 0.00001},
    {"large_price", 99999.99999},
    {"jpy_price", 151.234},
    {"bid_ask_average", (1.08765 + 1.08768) / 2},
    {"jpy_average", (151.234 + 151.237) / 2},
    {"float_volume", static_cast<double>(12.345678f)},
    {"small_float_volume", static_cast<double>(0.61f)},
    {"large_volume", 123456789.125},
    {"larger_volume", 4503599627370495.5},
    {"exact_integer_limit", 9007199254740992.0},
    {"beyond_exact_integers", 9007199254740994.0},
    {"very_large_volume", 1.2345678901234567e20},
    {"power_of_two_above", 1125899906842624.0},
    {"not_a_number", nan},
    {"infinity", infinity},
    {"minus_infinity", -infinity},
};

class CandleJsonNumber : public ::testing::TestWithParam<NumberCase> {};

// Each value in every field: prices and volume take different routes through the writer.
TEST_P(CandleJsonNumber, ParsesBackToTheStoredDouble) {
    const double v = GetParam().value;
    // The first candle repeats the value in all five fields. The other two mix it with 1.0, first
    // in open and close, then in high, low and volume, so the value is also written beside plain
    // neighbours.
    expect_round_trip({{1704067200, v, v, v, v, v},
                       {1704067260, v, 1.0, 1.0, v, 1.0},
                       {1704067320, 1.0, v, v, 1.0, v}});
}

// Uses each case's own name, so a failing test is reported by what is awkward about the number and
// not by its index.
INSTANTIATE_TEST_SUITE_P(AwkwardValues, CandleJsonNumber, ::testing::ValuesIn(awkward_numbers),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CandleJson, TimestampsParseBackExactly) {
    // Covers both signs, zero, the step from ten digits to eleven, and both limits of the type.
    // The minimum is a case of its own because its magnitude does not fit in a signed 64-bit
    // integer.
    std::vector<Candle> candles;
    for (std::int64_t t :
         {std::int64_t{-1704067200}, std::int64_t{-5}, std::int64_t{0}, std::int64_t{7},
          std::int64_t{1704067200}, std::int64_t{9999999999}, std::int64_t{10000000000},
          std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()})
        candles.push_back({t, 1, 1, 1, 1, 1});
    expect_round_trip(candles);
}

// Runs of timestamps a small step apart, across carries through many digits, the 10^8 and
// 10^16 marks and back in time: each text is exactly the number's decimal form.
TEST(CandleJson, TimestampRunsAreWrittenExactly) {
    // Six starts, seven steps and 200 candles each give 8400 timestamps in one array, so each run
    // also follows directly on the end of another, with a jump between them.
    std::vector<Candle> candles;
    for (std::int64_t start : {std::int64_t{-1000}, std::int64_t{99'999'000},
                               std::int64_t{1'704'067'199}, std::int64_t{1'799'999'000},
                               std::int64_t{9'999'999'000}, std::int64_t{9'999'999'999'999'000}}) {
        // Step 7 carries the runs over the marks: 99,999,000 + 7 * 199 = 100,000,393 passes 10^8,
        // and from -1000 the same run ends at 393, changing sign on the way. Step -60 goes back in
        // time.
        for (std::int64_t step : {1, 7, 60, 99, 100, 3600, -60}) {
            for (int i = 0; i < 200; ++i)
                candles.push_back({start + step * i, 1, 1, 1, 1, 1});
        }
    }
    const std::string text = candles_text(candles);
    // The search position only moves forward, which pairs the n-th key in the text with the n-th
    // candle.
    std::size_t from = 0;
    for (const Candle &c : candles) {
        const std::string_view key = "\"timestamp\":";
        from = text.find(key, from) + key.size();
        // A comma ends the number because the timestamp is never the last key. The fatal check
        // stops at the first mismatch instead of reporting thousands that follow from it.
        ASSERT_EQ(text.substr(from, text.find(',', from) - from), std::to_string(c.timestamp));
    }
}

TEST(CandleJson, PlainPricesAreWrittenAsTheyRead) {
    // Comparing the whole text also fixes the separators and the absence of spaces, and shows that
    // whole numbers carry no point: 100 and 0, not 100.0 and 0.0.
    EXPECT_EQ(candles_text({{1704412800, 1.08765, 1.1, 0.9, 1.087665, 12.5},
                            {1704412860, 1.087665, 151.234, -0.5, 100, 0}}),
              R"([{"timestamp":1704412800,"open":1.08765,"high":1.1,"low":0.9,)"
              R"("close":1.087665,"volume":12.5},)"
              R"({"timestamp":1704412860,"open":1.087665,"high":151.234,"low":-0.5,)"
              R"("close":100,"volume":0}])");
    // Negative zero keeps its sign, 0.1 + 0.2 shows all 17 digits it needs, and very small and
    // very large values switch to an exponent.
    EXPECT_EQ(candles_text({{-60, -0.0, 0.1 + 0.2, 1e-9, 1e300, nan}}),
              R"([{"timestamp":-60,"open":-0,"high":0.30000000000000004,"low":1e-9,)"
              R"("close":1e+300,"volume":null}])");
}

TEST(CandleJson, KeysComeInTheirFixedOrder) {
    // The check relies on Json keeping keys in the order they were read. A type that sorts its
    // keys would list "close" first and fail here whatever the writer did.
    const std::vector<Json> parsed = parsed_candles({{1, 2, 3, 1, 2, 5}});
    ASSERT_EQ(parsed.size(), 1u);
    std::vector<std::string> keys;
    for (const auto &[key, value] : parsed[0].items())
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"timestamp", "open", "high", "low", "close", "volume"}));
}

TEST(CandleJson, AppendsAfterWhatTheTextHolds) {
    // The writer must neither clear the string nor add a separator: the second array follows the
    // first directly, so anything between them is the caller's job.
    std::string text = "prefix:";
    append_candles_json(text, {});
    EXPECT_EQ(text, "prefix:[]");
    const Candle one{60, 1, 1, 1, 1, 1};
    append_candles_json(text, std::span(&one, 1));
    EXPECT_EQ(text,
              R"(prefix:[][{"timestamp":60,"open":1,"high":1,"low":1,"close":1,"volume":1}])");
}

// The text written for `value` as a price and as a volume.
// Each value's text as a price and as a volume, from one write of probe candles.
std::vector<std::pair<std::string, std::string>> number_texts(const std::vector<double> &values) {
    // Puts the same value in all fields, one candle per value, so the order of the candles is the
    // order of the result.
    std::vector<Candle> probes;
    for (double value : values)
        probes.push_back({0, value, value, value, value, value});
    const std::string text = candles_text(probes);
    std::size_t at = 0;
    // Returns the text between the next key and its end character, and leaves the shared position
    // at that end. Keys must therefore be asked for in the order they are written, open before
    // volume.
    auto next = [&](std::string_view key, char end) {
        const std::size_t from = text.find(key, at) + key.size();
        at = text.find(end, from);
        return text.substr(from, at - from);
    };
    std::vector<std::pair<std::string, std::string>> texts;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Taken in a statement of its own because the order in which call arguments are evaluated
        // is unspecified; asking for the volume first would move the position past this candle's
        // open. The volume ends at a brace because it is the last key.
        std::string price = next("\"open\":", ',');
        texts.emplace_back(std::move(price), next("\"volume\":", '}'));
    }
    return texts;
}

// Counts from the first to the last non-zero digit. "0.30000000000000004" becomes
// "030000000000000004", whose non-zero digits run from index 1 to 17, giving 17. Zeros at either
// end do not count, so "100" and "1e+02" both give 1.
std::size_t significant_digits(std::string text) {
    // The exponent goes first, or the digits of "e+300" would be counted too. Without an exponent
    // the whole text is kept.
    text = text.substr(0, text.find_first_of("eE"));
    std::erase_if(text, [](char c) { return c < '0' || c > '9'; });
    const auto first = text.find_first_not_of('0');
    return first == std::string::npos ? 0 : text.find_last_not_of('0') - first + 1;
}

// Random bit patterns cover every exponent; random walks and float volumes cover the feed.
// Every number must read back exactly and be no longer than the shortest form std::to_chars
// finds.
TEST(CandleJson, RandomNumbersParseBackAndStayShortest) {
    // A fixed seed, so the engine gives the same sequence on each run and a failure can be
    // repeated.
    std::mt19937_64 random(20240105);
    std::uniform_real_distribution<float> volume(0.0f, 1e6f);
    std::vector<Candle> candles;
    std::uint32_t points = 108000;
    for (int i = 0; i < 20000; ++i) {
        // The bits may also form a not-a-number or an infinity. The round trip accepts those as
        // null, and the digit check further down filters them out.
        const double any = std::bit_cast<double>(random());
        const std::uint32_t open = points;
        // Moves by -6 to +6 points. The unsigned subtraction may wrap, but the addition wraps
        // back: a draw of 2 gives 4294967292, and 108000 plus that is 107996.
        points += static_cast<std::uint32_t>(random() % 13) - 6;
        // Gives the fields different shapes: five decimals, random bits, an average that may end
        // in half a point (108000 and 108003 give 1.080015), three decimals, and a widened float.
        candles.push_back({1704067200 + i * 60, open / 1e5, any, (open + points) / 2e5,
                           points / 1e3, static_cast<double>(volume(random))});
    }
    expect_round_trip(candles);

    std::vector<double> values;
    for (const Candle &c : candles) {
        for (double value : {c.open, c.high, c.low, c.volume}) {
            // Non-finite values are written as null, which has no digits, so the length check
            // would pass without testing anything.
            if (std::isfinite(value))
                values.push_back(value);
        }
    }
    const auto texts = number_texts(values);
    for (std::size_t i = 0; i < values.size(); ++i) {
        char shortest[64];
        // to_chars writes no terminator, so the returned end pointer is what bounds the string
        // built from the buffer.
        const auto end = std::to_chars(shortest, shortest + sizeof shortest, values[i]).ptr;
        const std::size_t most = significant_digits(std::string(shortest, end));
        const auto &[as_price, as_volume] = texts[i];
        // Digits are compared instead of characters, which leaves the writer free to choose
        // between plain and exponent notation.
        EXPECT_LE(significant_digits(as_price), most) << as_price;
        EXPECT_LE(significant_digits(as_volume), most) << as_volume;
    }
}

} // namespace
} // namespace quillmark::testing
