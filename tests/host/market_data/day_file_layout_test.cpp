// Day files against records laid out by hand: the writer's bytes and what both readers answer.
#include "market_data/day_files.hpp"

#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmark {
namespace {

namespace fs = std::filesystem;

// The stored field order, each field eight bytes little-endian.
struct StoredRecord {
    // Signed, so the table can hold a time before 1970: -60 passes through the unsigned cast in
    // two's complement and is stored as C4 followed by seven FF bytes.
    std::int64_t timestamp;
    double open;
    double high;
    double low;
    double close;
    double volume;
};

// Every field differs from the others, so any two swapped fields show.
const std::vector<StoredRecord> records = {
    {1704067200, 1.10501, 1.10622, 1.10433, 1.10574, 12.5},
    {1704067260, 1.10574, 1.10598, 1.10511, 1.10520, 0.25},
    {-60, 150.125, 151.5, 149.75, 150.875, 3.0},
    {1704153540, 0.65011, 0.65093, 0.64988, 0.65002, 0.0},
};

// Shifting sends the lowest byte out first on a host of either byte order: 1704067200 is
// 0x65920080 and becomes 80 00 92 65 00 00 00 00.
void put_le(std::string &out, std::uint64_t bits) {
    for (int shift = 0; shift < 64; shift += 8)
        out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

// Builds the expected file without calling the writer, and value by value instead of copying the
// struct's memory, so a mistake in the writer cannot repeat itself here.
std::string stored_bytes(const std::vector<StoredRecord> &table) {
    std::string out;
    for (const auto &r : table) {
        put_le(out, static_cast<std::uint64_t>(r.timestamp));
        // The order of this list fixes the offsets 8, 16, 24, 32 and 40; bit_cast keeps the exact
        // bits of each double.
        for (double field : {r.open, r.high, r.low, r.close, r.volume})
            put_le(out, std::bit_cast<std::uint64_t>(field));
    }
    return out;
}

std::vector<Candle> as_candles(const std::vector<StoredRecord> &table) {
    std::vector<Candle> out;
    for (const auto &r : table)
        out.push_back(Candle{.timestamp = r.timestamp,
                             .open = r.open,
                             .high = r.high,
                             .low = r.low,
                             .close = r.close,
                             .volume = r.volume});
    return out;
}

void expect_same(const std::vector<Candle> &got, const std::vector<StoredRecord> &want) {
    // Guards the indexing below. A fatal failure leaves only this helper, and the calling test
    // goes on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(got[i].timestamp, want[i].timestamp);
        EXPECT_EQ(got[i].open, want[i].open);
        EXPECT_EQ(got[i].high, want[i].high);
        EXPECT_EQ(got[i].low, want[i].low);
        EXPECT_EQ(got[i].close, want[i].close);
        EXPECT_EQ(got[i].volume, want[i].volume);
    }
}

class DayFileLayout : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/quillmark-day-layout-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        // With an error code remove_all reports a failed cleanup here instead of throwing, and the
        // test's result stands.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    static std::string read_all(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path root;
};

TEST_F(DayFileLayout, TheWriterStoresEachFieldAtItsOffset) {
    const fs::path path = root / "2024-01-01.bin";
    const auto candles = as_candles(records);
    ASSERT_TRUE(write_cached_candles(root, path, candles));

    const std::string written = read_all(path);
    const std::string expected = stored_bytes(records);
    // The loop below runs over the expected length, so the sizes must agree before written[at] is
    // read. It stops at the first wrong byte: byte 56 is reported as record 1, offset 8, the open.
    ASSERT_EQ(written.size(), records.size() * day_file_record_size);
    for (std::size_t at = 0; at < expected.size(); ++at)
        ASSERT_EQ(written[at], expected[at])
            << "byte " << at << " (record " << at / day_file_record_size << ", offset "
            << at % day_file_record_size << ")";
}

TEST_F(DayFileLayout, BothReadersTakeEachFieldFromItsOffset) {
    const Day day = *parse_day("2024-01-01");
    const fs::path path = root / day_file_relative_path(day);
    fs::create_directories(path.parent_path());
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // either reader opens it.
    std::ofstream(path, std::ios::binary) << stored_bytes(records);

    auto read = read_cached_candles(root, path);
    ASSERT_TRUE(read) << read.error();
    expect_same(*read, records);

    SeriesDayReader reader(root, root);
    std::vector<Candle> appended;
    auto found = reader.append_day(day, appended);
    ASSERT_TRUE(found) << found.error();
    // The answer has two layers: the check above rules out an error, this one a day reported as
    // not there.
    ASSERT_TRUE(*found);
    expect_same(appended, records);
}

} // namespace
} // namespace quillmark
