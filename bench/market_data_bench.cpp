// Market-data figures: feed decoding against bare liblzma, and range reads against other writers.
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "feed-fake/feed_fake.hpp"

#include "candle_year.hpp"

#include "bridge/reply.hpp"
#include "market_data/bi5_decoder.hpp"
#include "market_data/candle_feed.hpp"
#include "market_data/candle_json.hpp"
#include "market_data/candle_service.hpp"
#include "platform/lzma.hpp"
#include "support/command_call.hpp"

namespace quillmark {
namespace {

using bench::cached_year;
using bench::CachedYear;
using bench::weekdays_of_2024;
using bench::year_from_ms;
using bench::year_to_ms;

// The two vectors run in step: files[i] holds the records of days[i], and the decoders are given
// both by the same index, so a builder must push to both for each day. feed_year fills files with
// LZMA data, candle_service_year with plain JSON text.
struct FeedYear {
    std::vector<Day> days;
    std::vector<std::vector<std::byte>> files;
};

// Two years of weekdays (about 524 files), compressed as the feed serves them.
const FeedYear &feed_year() {
    // Built on the first call and shared by every later caller. The benchmarks ask for it before
    // their timed loop, so making and compressing the data is not part of their figures.
    static const FeedYear year = [] {
        FeedYear out;
        // A fixed seed and starting price give the generator the same sequence in every run, so
        // figures from two runs can be compared.
        std::mt19937 random(7);
        std::uint32_t price = 108000;
        // Both passes go over the same dates, so each day appears twice in days. In quick mode a
        // pass has the 5 weekdays from 2024-01-01 to 2024-01-05, which makes 10 files.
        for (int copy = 0; copy < 2; ++copy) {
            for (Day d : weekdays_of_2024()) {
                out.days.push_back(d);
                out.files.push_back(*lzma_alone_compress(fakes::walk_day_records(random, price),
                                                         LzmaSizeForm::KnownSizeNoEndMarker));
            }
        }
        return out;
    }();
    return year;
}

// The baseline for BM_DecodeParseValidate: both go through all the files of feed_year once per
// iteration, so the gap between their times is what parsing and checking add to the decompression.
void BM_LiblzmaOnly(benchmark::State &state) {
    const FeedYear &year = feed_year();
    // Declared outside the loop so that every file is decompressed into the same vector instead of
    // a new one.
    std::vector<std::byte> out;
    for (auto _ : state) {
        for (const auto &file : year.files) {
            if (!lzma_alone_decompress(file, out))
                state.SkipWithError("decompression failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    // Summed after the timed loop, so the counters cost no measured time. The average is of the
    // compressed sizes.
    std::size_t bytes = 0;
    for (const auto &file : year.files)
        bytes += file.size();
    state.counters["files"] = static_cast<double>(year.files.size());
    state.counters["avg_file_bytes"] = static_cast<double>(bytes) / year.files.size();
}
BENCHMARK(BM_LiblzmaOnly)->Unit(benchmark::kMillisecond);

void BM_DecodeParseValidate(benchmark::State &state) {
    const FeedYear &year = feed_year();
    for (auto _ : state) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < year.files.size(); ++i) {
            auto candles = decode_dukascopy_bi5(year.files[i], year.days[i], "EURUSD");
            if (!candles)
                state.SkipWithError("decoding failed");
            // The predicate is negated: candles that fail is_consistent are removed and the rest
            // stay, so kept counts only what passed.
            std::erase_if(*candles, [](const Candle &c) { return !is_consistent(c); });
            kept += candles->size();
        }
        // Using the total keeps the compiler from dropping the work that led to it.
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_DecodeParseValidate)->Unit(benchmark::kMillisecond);

// One year of weekdays of one side as the candle service answers them (about 262 answers).
const FeedYear &candle_service_year() {
    static const FeedYear year = [] {
        FeedYear out;
        // The same seed and starting price as in feed_year, but with a single pass over the
        // weekdays.
        std::mt19937 random(7);
        std::uint32_t price = 108000;
        for (Day d : weekdays_of_2024()) {
            out.days.push_back(d);
            out.files.push_back(
                fakes::candle_service_body(fakes::walk_day_records(random, price), d, "EURUSD"));
        }
        return out;
    }();
    return year;
}

// The decoder as the download runs it: parse, check, accumulate the differences, make candles.
void BM_CandleServiceDecode(benchmark::State &state) {
    const FeedYear &year = candle_service_year();
    for (auto _ : state) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < year.files.size(); ++i) {
            auto candles = decode_candle_service_day(year.files[i], year.days[i], "BID");
            // A full day has 24 × 60 = 1,440 one-minute candles. A day that decodes to any other
            // number counts as a failure, so a decoder that loses minutes cannot pass as a faster
            // one.
            if (!candles || candles->size() != 1440) {
                state.SkipWithError("decoding failed");
                return;
            }
            kept += candles->size();
        }
        benchmark::DoNotOptimize(kept);
    }
    std::size_t bytes = 0;
    for (const auto &file : year.files)
        bytes += file.size();
    state.counters["answers"] = static_cast<double>(year.files.size());
    state.counters["avg_answer_bytes"] = static_cast<double>(bytes) / year.files.size();
}
BENCHMARK(BM_CandleServiceDecode)->Unit(benchmark::kMillisecond);

// The floor: nlohmann's SAX parser over the same bytes, keeping nothing.
struct IgnoringSax : nlohmann::json_sax<nlohmann::json> {
    // Returning true tells the parser to go on, so each value is tokenised and then forgotten.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t &) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // Returning false makes sax_parse answer false, which is how the benchmark below learns of
    // malformed text.
    bool parse_error(std::size_t, const std::string &, const nlohmann::json::exception &) override {
        return false;
    }
};

// Reads the same answers as BM_CandleServiceDecode, so the two times can be set side by side.
void BM_NlohmannSaxIgnoring(benchmark::State &state) {
    const FeedYear &year = candle_service_year();
    IgnoringSax sax;
    for (auto _ : state) {
        for (const auto &file : year.files) {
            // The bytes are parsed in place as characters. The end is given as a pointer, so the
            // text needs no terminating zero.
            const auto *text = reinterpret_cast<const char *>(file.data());
            if (!nlohmann::json::sax_parse(text, text + file.size(), &sax)) {
                state.SkipWithError("parsing failed");
                return;
            }
        }
    }
}
BENCHMARK(BM_NlohmannSaxIgnoring)->Unit(benchmark::kMillisecond);

// The command's whole path: the body reads and writes its raw reply, and the shells' envelope
// follows.
void BM_ReadRangeToJson(benchmark::State &state) {
    const CachedYear &year = cached_year();
    // Made once, before the loop, so that setting up the caller is not timed.
    testing_support::CommandCaller call(year.root);
    for (auto _ : state) {
        auto reply = call(read_dukascopy_m1, {{"symbol", "EURUSD"},
                                              {"priceType", "bid"},
                                              {"fromMs", year_from_ms},
                                              {"toMs", year_to_ms},
                                              {"profileId", nullptr}});
        std::string envelope = reply_envelope(std::move(reply));
        benchmark::DoNotOptimize(envelope.data());
    }
    state.counters["candles"] = static_cast<double>(year.candles.size());
    // The size of the candle array's text without the envelope, in millions of bytes.
    state.counters["json_mb"] = static_cast<double>(year.json.size()) / 1e6;
}
BENCHMARK(BM_ReadRangeToJson)->Unit(benchmark::kMillisecond);

// The same range as BM_ReadRangeToJson but without the command, the JSON text and the envelope, so
// the difference between the two is the cost of those.
void BM_ReadRangeOnly(benchmark::State &state) {
    const CachedYear &year = cached_year();
    const DataDir dir = year.root;
    // The market state and the helpers are kept across iterations, so each one times the read and
    // not their construction.
    MarketState market;
    TaskRunner helpers(8);
    for (auto _ : state) {
        auto candles =
            read_m1_candles(market, dir, {"EURUSD", "bid", year_from_ms, year_to_ms, {}}, helpers);
        benchmark::DoNotOptimize(candles->data());
    }
}
BENCHMARK(BM_ReadRangeOnly)->Unit(benchmark::kMillisecond);

// Starts from candles already in memory, so nothing is read from disk. Building the tree, dumping
// it and freeing it all fall inside the loop and are all timed.
void BM_NlohmannSerialise(benchmark::State &state) {
    const CachedYear &year = cached_year();
    for (auto _ : state) {
        Json array = Json::array();
        for (const Candle &candle : year.candles)
            array.push_back(candle_to_json(candle));
        std::string out = array.dump();
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_NlohmannSerialise)->Unit(benchmark::kMillisecond);

void BM_MemcpyOutput(benchmark::State &state) {
    const CachedYear &year = cached_year();
    // Filling the string with zeros writes to its memory before the loop, so the copies are not
    // charged for the first touch of its pages.
    std::string target(year.json.size(), '\0');
    for (auto _ : state) {
        std::memcpy(target.data(), year.json.data(), year.json.size());
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler treat the copied bytes as read, so it cannot leave out a memcpy that
        // the next iteration would overwrite.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillmark

namespace quillmark {
namespace {

// The writer alone into a buffer that is reused, so no page is touched for the first time.
void BM_WriteJsonWarmBuffer(benchmark::State &state) {
    const CachedYear &year = cached_year();
    std::string out;
    // The finished text is as long as year.json, so it fits in this room with plenty to spare and
    // the string need not grow while it is timed.
    out.reserve(year.json.size() * 3);
    for (auto _ : state) {
        // Clearing sets the length to zero but keeps the reserved room. Without it each iteration
        // would append another copy of the year.
        out.clear();
        append_candles_json(out, year.candles);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_WriteJsonWarmBuffer)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillmark
