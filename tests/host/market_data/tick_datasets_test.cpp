// Tick datasets through the dispatcher: imports, argument refusals, bars, hostile files.
#include "market_data/tick_datasets.hpp"

#include <fstream>
#include <future>

#include "bridge/dispatcher.hpp"
#include "main/command_table.hpp"
#include "market_fixture.hpp"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;

// Drives the tick commands through the real command table and dispatcher, and looks at the files
// they leave in the ticks folder. An import collects records in a .tmp file, and finishing it
// leaves a .bin file that the bar reader uses. Files can also be written directly, to give the
// reader bytes that no import would produce.
class TickTest : public MarketTest {
protected:
    // Turns the callback into a plain return value by blocking until the answer arrives. The
    // promise is captured by reference, which works because get() keeps this frame alive until the
    // value is set.
    CommandResult send(std::string_view name, const Json &args) {
        std::promise<CommandResult> promise;
        auto future = promise.get_future();
        dispatcher.dispatch(name, args, "main",
                            [&promise](CommandResult r) { promise.set_value(std::move(r)); });
        return future.get();
    }
    fs::path ticks() const { return root / "market_data" / "ticks"; }
    void write_raw(const std::string &name, const std::string &bytes) {
        fs::create_directories(ticks());
        // The temporary stream closes at the end of the statement, so the file is complete when
        // this returns.
        std::ofstream(ticks() / name, std::ios::binary) << bytes;
    }

    TaskRunner tasks;
    // Declared after tasks, so it is destroyed before the runner it was given.
    Dispatcher dispatcher{command_table(), app, tasks, app.shell};
};

constexpr std::int64_t noon = 1704456000000; // 2024-01-05 12:00:00 UTC

TEST_F(TickTest, AnImportWritesSixteenBytesPerTickInSendingOrder) {
    // The blank and the exclamation mark are dropped from the file name, so "ds 1!" and "ds1"
    // reach the same dataset.
    ASSERT_TRUE(send("start_tick_import", {{"datasetId", "ds 1!"}}));
    // A tick may be an object, with keys in any order and extra ones ignored, or a [timestamp,
    // price] pair.
    ASSERT_TRUE(send(
        "append_tick_batch",
        {{"datasetId", "ds 1!"}, {"ticks", Json::parse(R"([{"timestamp":1704456010000,"price":1.5},
                                               [1704456065000, 2],
                                               {"price":1.25,"timestamp":1704456020000,"x":1}])")}}));
    // An empty batch is accepted and adds no bytes, so the size below is 3 * 16 = 48.
    ASSERT_TRUE(send("append_tick_batch", {{"datasetId", "ds 1!"}, {"ticks", Json::array()}}));
    ASSERT_TRUE(send("finish_tick_import", {{"datasetId", "ds 1!"}}));
    EXPECT_EQ(fs::file_size(ticks() / "ds1.bin"), 48u);
    EXPECT_FALSE(fs::exists(ticks() / "ds1.tmp"));

    auto bars = send("read_tick_minute_bars",
                     {{"datasetId", "ds1"}, {"fromMs", noon}, {"toMs", noon + 120'000}});
    ASSERT_TRUE(bars) << bars.error();
    // 12:00:10, 12:01:05, 12:00:20 in file order: the earlier minute comes back as a new bar.
    EXPECT_EQ(*bars, Json::parse(R"([[1704456000000.0,1.5,1.5,1.5,1.5],
                                     [1704456060000.0,2.0,2.0,2.0,2.0],
                                     [1704456000000.0,1.25,1.25,1.25,1.25]])"));

    // The first finish left no .tmp file, so a second one fails and must leave the finished
    // dataset in place.
    auto again = send("finish_tick_import", {{"datasetId", "ds 1!"}});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "No such file or directory");
    EXPECT_TRUE(fs::exists(ticks() / "ds1.bin"));
    ASSERT_TRUE(send("delete_tick_dataset", {{"datasetId", "ds1"}}));
    EXPECT_FALSE(fs::exists(ticks() / "ds1.bin"));
    EXPECT_EQ(
        send("read_tick_minute_bars", {{"datasetId", "ds1"}, {"fromMs", 0}, {"toMs", 1}}).error(),
        "Tick data file not found.");
}

TEST_F(TickTest, MalformedBatchesAreRefusedBeforeTheFileIsTouched) {
    ASSERT_TRUE(send("start_tick_import", {{"datasetId", "a"}}));
    // In turn: a fractional timestamp, a timestamp given as text, a triple instead of a pair, and
    // a missing price.
    for (const char *ticks :
         {R"([{"timestamp":1.5,"price":1}])", R"([{"timestamp":"1","price":1}])", R"([[1,2,3]])",
          R"([{"timestamp":1}])"}) {
        auto result =
            send("append_tick_batch", {{"datasetId", "a"}, {"ticks", Json::parse(ticks)}});
        ASSERT_FALSE(result) << ticks;
        EXPECT_TRUE(result.error().message.starts_with(
            "invalid args `ticks` for command `append_tick_batch`"))
            << result.error();
    }
    EXPECT_EQ(fs::file_size(ticks() / "a.tmp"), 0u);
    // A refused batch does not end the import; the next good tick is written as the first 16
    // bytes.
    EXPECT_TRUE(
        send("append_tick_batch",
             {{"datasetId", "a"}, {"ticks", Json::parse(R"([{"timestamp":5,"price":7}])")}}));
    EXPECT_EQ(fs::file_size(ticks() / "a.tmp"), 16u);
    ASSERT_TRUE(send("cancel_tick_import", {{"datasetId", "a"}}));
    EXPECT_FALSE(fs::exists(ticks() / "a.tmp"));
    // Even an empty batch needs an open import, so it fails once the cancel has removed the file.
    auto late = send("append_tick_batch", {{"datasetId", "a"}, {"ticks", Json::array()}});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "No such file or directory");
}

// Builds one record as it lies on disk: an 8-byte timestamp, then an 8-byte double, both in the
// host's byte order.
std::string record(std::int64_t timestamp, double price) {
    std::string bytes(16, '\0');
    std::memcpy(bytes.data(), &timestamp, 8);
    std::memcpy(bytes.data() + 8, &price, 8);
    return bytes;
}

TEST_F(TickTest, HostileRecordsNeitherCrashNorCorruptTheBars) {
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    // NaN and infinity are skipped, leaving prices 5, 7, 3 and 6 for the noon bar. The two lowest
    // timestamps cannot be rounded down to a minute within 64 bits; they give no bar and do not
    // split the noon one. The last 15 bytes are less than a record and are ignored.
    write_raw("odd.bin", record(noon, 5) + record(noon + 1, std::nan("")) + record(noon + 2, 7) +
                             record(lowest, 1) + record(lowest + 1, 1) + record(noon + 3, 3) +
                             record(noon + 4, std::numeric_limits<double>::infinity()) +
                             record(noon + 5, 6) + record(-1, 9) + std::string(15, '\x7f'));
    // The range starts at the lowest possible value, so the extreme timestamps are not simply
    // filtered out by the lower bound.
    auto bars = read_tick_bars(root, ticks() / "odd.bin", lowest, noon + 60'000);
    ASSERT_TRUE(bars);
    ASSERT_EQ(bars->size(), 2u);
    EXPECT_EQ((*bars)[0].minute_ms, noon);
    EXPECT_EQ((*bars)[0].open, 5);
    EXPECT_EQ((*bars)[0].high, 7);
    EXPECT_EQ((*bars)[0].low, 3);
    EXPECT_EQ((*bars)[0].close, 6);
    EXPECT_EQ((*bars)[1].minute_ms, -60'000); // a timestamp of -1 rounds down
}

} // namespace
} // namespace quillmark::testing
