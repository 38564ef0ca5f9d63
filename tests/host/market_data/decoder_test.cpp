// Feed day files: container forms, record rules, price scales, mid candles, consistency.
#include "market_data/bi5_decoder.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "feed-fake/feed_fake.hpp"
#include "market_data/instruments.hpp"

namespace quillmark {
namespace {

// Midnight UTC of this day is 1704412800, the base of the timestamps expected below.
const Day jan5 = *parse_day("2024-01-05");

// value() throws if compression fails, so a test never goes on with a missing body.
std::vector<std::byte> compress(const std::vector<std::byte> &raw, LzmaSizeForm form) {
    return lzma_alone_compress(raw, form).value();
}

class BothForms : public ::testing::TestWithParam<LzmaSizeForm> {};

TEST_P(BothForms, KeepsInDayRecordsWithPricesOnly) {
    std::vector<std::byte> raw;
    // After the second of the day the prices go in as open, close, low, high, which is not the
    // order of Candle's fields; the four different values below would show a swap.
    fakes::append_feed_record(raw, 0, 108765, 108770, 108760, 108780, 2.5f);
    // Second 86400 is already midnight of the next day, one past the last second that is kept.
    fakes::append_feed_record(raw, 86400, 108765, 108765, 108765, 108765, 1.0f);
    // All four prices are zero, so the record is dropped even though it carries a volume.
    fakes::append_feed_record(raw, 60, 0, 0, 0, 0, 9.0f);
    const Day jan4 = *parse_day("2024-01-04");
    auto candles = decode_dukascopy_bi5(compress(raw, GetParam()), jan4, "EURUSD");
    ASSERT_TRUE(candles) << candles.error();
    ASSERT_EQ(candles->size(), 1u);
    const Candle &c = candles->front();
    EXPECT_EQ(c.timestamp, 1704326400);
    EXPECT_DOUBLE_EQ(c.open, 1.08765);
    EXPECT_DOUBLE_EQ(c.close, 1.0877);
    EXPECT_DOUBLE_EQ(c.low, 1.0876);
    EXPECT_DOUBLE_EQ(c.high, 1.0878);
    EXPECT_DOUBLE_EQ(c.volume, 2.5);
}

TEST_P(BothForms, RefusesLengthsThatAreNotWholeRecords) {
    // The container is sound and unpacks to 25 bytes, which do not divide into whole records, so
    // the refusal comes from the length check and not from decompression.
    std::vector<std::byte> raw(25, std::byte{1});
    auto candles = decode_dukascopy_bi5(compress(raw, GetParam()), jan5, "EURUSD");
    ASSERT_FALSE(candles);
    EXPECT_EQ(candles.error(), "Dukascopy returned a truncated candle file.");
}

// Empty content still has a container around it and is a valid day without candles. A body of no
// bytes at all is an error, as BrokenBodiesNameTheDecompressionFailure shows.
TEST_P(BothForms, EmptyContentIsNoCandles) {
    auto candles = decode_dukascopy_bi5(compress({}, GetParam()), jan5, "EURUSD");
    ASSERT_TRUE(candles) << candles.error();
    EXPECT_TRUE(candles->empty());
}

// The header may declare any dictionary up to 4 GiB; the decoder allocates no more than the
// output needs and the stream decodes as it would with the dictionary it was written with.
TEST_P(BothForms, AHugeDeclaredDictionaryDecodesTheSame) {
    std::vector<std::byte> raw = fakes::flat_day_records("EURUSD", jan5, "BID");
    auto body = compress(raw, GetParam());
    // Decoded before the header is changed, so both answers come from the same compressed stream.
    auto expected = decode_dukascopy_bi5(body, jan5, "EURUSD");
    ASSERT_TRUE(expected) << expected.error();
    // In an LZMA-alone header byte 0 holds the coder properties and bytes 1 to 4 the dictionary
    // size, little-endian; four 0xff bytes declare 4294967295.
    for (std::size_t i = 1; i <= 4; ++i)
        body[i] = std::byte{0xff};
    auto candles = decode_dukascopy_bi5(body, jan5, "EURUSD");
    ASSERT_TRUE(candles) << candles.error();
    ASSERT_EQ(candles->size(), expected->size());
    EXPECT_EQ(candles->back().timestamp, expected->back().timestamp);
    EXPECT_EQ(candles->back().close, expected->back().close);
}

INSTANTIATE_TEST_SUITE_P(Containers, BothForms,
                         ::testing::Values(LzmaSizeForm::KnownSizeNoEndMarker,
                                           LzmaSizeForm::UnknownSizeEndMarker));

TEST(Decoder, AcceptanceFixtureGivesExactlyOneCandle) {
    std::vector<std::byte> raw;
    fakes::append_feed_record(raw, 0, 108765, 108765, 108765, 108765, 1.0f);
    fakes::append_feed_record(raw, 86400, 108765, 108765, 108765, 108765, 1.0f);
    fakes::append_feed_record(raw, 30, 0, 0, 0, 0, 1.0f);
    auto candles = decode_dukascopy_bi5(compress(raw, LzmaSizeForm::KnownSizeNoEndMarker),
                                        *parse_day("2024-01-05"), "EURUSD");
    ASSERT_TRUE(candles);
    ASSERT_EQ(candles->size(), 1u);
    EXPECT_EQ(candles->front().timestamp, 1704412800);
    // Exact equality, not nearness: 108765 points must give the very double that the literal
    // 1.08765 names.
    EXPECT_EQ(candles->front().open, 1.08765);
}

TEST(Decoder, BrokenBodiesNameTheDecompressionFailure) {
    // Three ways to fail early: no bytes, five bytes where the header needs thirteen, and a first
    // byte of 0xff, which is no valid properties byte.
    for (const std::vector<std::byte> &body :
         {std::vector<std::byte>{}, std::vector<std::byte>(5, std::byte{0x5d}),
          std::vector<std::byte>(40, std::byte{0xff})}) {
        auto candles = decode_dukascopy_bi5(body, jan5, "EURUSD");
        ASSERT_FALSE(candles);
        EXPECT_TRUE(candles.error().message.starts_with("Could not decompress Dukascopy data: "))
            << candles.error();
    }
    auto whole = compress(fakes::flat_day_records("EURUSD", jan5, "BID"),
                          LzmaSizeForm::KnownSizeNoEndMarker);
    // The header survives and still promises the full size, but the data runs out halfway; the
    // decoder must report that and not return the candles it has so far.
    whole.resize(whole.size() / 2);
    auto cut = decode_dukascopy_bi5(whole, jan5, "EURUSD");
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().message.starts_with("Could not decompress Dukascopy data: "))
        << cut.error();
}

TEST(Decoder, LastSecondOfTheDayIsKept) {
    std::vector<std::byte> raw;
    // 86399 is the last second inside the day. It comes before second 10 in the input and stays
    // first in the result, so the parser keeps the feed's order and does not sort.
    fakes::append_feed_record(raw, 86399, 1, 1, 1, 1, 0);
    fakes::append_feed_record(raw, 10, 0, 5, 1, 6, 0); // only the open at zero is kept
    auto candles = parse_feed_records(raw, jan5, "EURUSD");
    ASSERT_TRUE(candles);
    ASSERT_EQ(candles->size(), 2u);
    EXPECT_EQ((*candles)[0].timestamp, 1704412800 + 86399);
    // Parsing and judging are separate steps: the parser keeps this record because not all its
    // prices are zero, and is_consistent then rejects it, its open of 0 lying below its low of 1.
    EXPECT_FALSE(is_consistent((*candles)[1]));
}

// One instrument's whole-number feed price and the price it stands for; the divisor depends on the
// code, 1000 for USDJPY (151234 to 151.234) and 100000 for EURUSD.
struct ScaleCase {
    const char *code;
    std::uint32_t points;
    double price;
};

class PriceScales : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(PriceScales, TurnPointsIntoPrices) {
    std::vector<std::byte> raw;
    const auto &c = GetParam();
    fakes::append_feed_record(raw, 0, c.points, c.points, c.points, c.points, 0);
    auto candles = parse_feed_records(raw, jan5, c.code);
    ASSERT_TRUE(candles);
    EXPECT_DOUBLE_EQ(candles->front().open, c.price);
}

// The last argument names each case after its code, so the codes must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Instruments, PriceScales,
                         ::testing::Values(ScaleCase{"USDJPY", 151234, 151.234},
                                           ScaleCase{"EURUSD", 108765, 1.08765},
                                           ScaleCase{"XRPUSD", 52345, 0.52345},
                                           ScaleCase{"BTCUSD", 43210500, 43210.5},
                                           ScaleCase{"JPNIDXJPY", 33000000, 33000.0},
                                           ScaleCase{"USA500IDXUSD", 5000000, 5000.0}),
                         [](const auto &info) { return std::string(info.param.code); });

TEST(Symbols, NormaliseOrRefuse) {
    EXPECT_EQ(normalize_dukascopy_symbol(" eur/usd ").value(), "EURUSD");
    EXPECT_EQ(normalize_dukascopy_symbol("usa500idxusd").value(), "USA500IDXUSD");
    // Near misses are refused, not guessed at: a supported code with a letter too many, one that
    // starts with a non-ASCII letter, and the empty string.
    for (const char *refused : {"US30", "SPX500", "EURUSDX", "\xC3\x89URUSD", ""}) {
        auto result = normalize_dukascopy_symbol(refused);
        ASSERT_FALSE(result) << refused;
        EXPECT_EQ(result.error(), "Choose one of Quillmark's supported Dukascopy symbols.");
    }
}

TEST(MidCandles, PairOnlyMatchingMinutes) {
    const std::int64_t t = 1704448800; // 10:00
    // Only t + 60 stands on both sides, so t and t + 120 drop out, and the open is (2 + 4) / 2 =
    // 3.
    std::vector<Candle> bid = {{t, 1, 1, 1, 1, 1}, {t + 60, 2, 2, 2, 2, 2}};
    std::vector<Candle> ask = {{t + 60, 4, 4, 4, 4, 4}, {t + 120, 5, 5, 5, 5, 5}};
    auto mid = mid_candles(bid, ask);
    ASSERT_EQ(mid.size(), 1u);
    EXPECT_EQ(mid[0].timestamp, t + 60);
    EXPECT_EQ(mid[0].open, 3.0);
}

TEST(Consistency, PricesDecideVolumeDoesNot) {
    // The fields are timestamp, open, high, low, close, volume: here the high of 1.1 lies below
    // the open of 1.2. The next line passes despite a volume that is not a number.
    EXPECT_FALSE(is_consistent({0, 1.2, 1.1, 1.0, 1.05, 0}));
    EXPECT_TRUE(is_consistent({0, 1.0, 1.2, 0.9, 1.1, std::numeric_limits<double>::quiet_NaN()}));
    EXPECT_FALSE(is_consistent({0, std::numeric_limits<double>::infinity(), 2, 1, 1, 0}));
}

} // namespace
} // namespace quillmark
