// The data folder is a boundary: whatever links stand inside it, no command reads, writes or
// removes anything outside it. Every case runs with openat2 and with the component-by-component
// resolution used where the kernel lacks it.
#include <map>

#include <gtest/gtest.h>

#include "platform/beneath.hpp"
#include "platform/sha256.hpp"
#include "support/command_dispatch.hpp"
#include "support/png_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The name is derived from the picture's own bytes, so the table can put a link exactly where
// save_image_bytes will want to write.
const std::string png_name = "h1-" + sha256_hex(png_bytes) + ".png";
// The id "legacy-1" is the one the cache deletion row asks for. A deletion that looked through the
// linked folder would therefore find a match outside.
const std::string summary =
    R"({"id":"legacy-1","source":"Dukascopy","symbol":"EURUSD","priceType":"mid",)"
    R"("timeframe":"1m","fromDate":"2024-01-02","toDate":"2024-01-02","candleCount":1,)"
    R"("missingDays":[],"duplicateCount":0,"invalidCount":0,"downloadedBytes":0,)"
    R"("storedBytes":48,"durationMs":0,"createdAt":"2020-01-01T00:00:00+00:00"})";
// Covers 2024-01-02, the same day the table's day and candle requests ask for.
const std::string index = R"({"version":2,"symbol":"EURUSD","priceType":"mid",)"
                          R"("coveredDays":["2024-01-02"],"updatedAt":"2020-01-01T00:00:00Z"})";

// One row of the table: a link to place, the command to run against it, and the kind of answer it
// must give.
struct LinkCase {
    std::string name;
    std::string link;   // inside the data folder
    std::string target; // "@out/..." lies in the outside folder; anything else is taken as is
    std::string command;
    std::string args;
    bool refused; // answered with the refusal; otherwise answered with success
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name when a
// case fails, in place of the raw bytes of the struct.
void PrintTo(const LinkCase &c, std::ostream *out) { *out << c.name; }

// Maps each relative path to its content, so comparing two snapshots shows added, removed and
// changed files. Folders are recorded too, otherwise creating or removing an empty one would go
// unnoticed. It can't show that a file was read.
std::map<std::string, std::string> snapshot(const fs::path &folder) {
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        files[name] = entry.is_regular_file() ? read_file_bytes(entry.path()) : "<folder>";
    }
    return files;
}

// Which way paths are resolved in a run. ComponentWise is forced by making openat2 fail, so both
// ways are tested even on a kernel that has the call.
enum class Resolution { Openat2, ComponentWise };

class DataBoundary : public ::testing::TestWithParam<std::tuple<LinkCase, Resolution>> {
protected:
    void SetUp() override {
        if (std::get<1>(GetParam()) == Resolution::ComponentWise) {
            // ENOSYS is what a kernel without the call reports, and it is what sends the code to
            // its fallback. The replacement sits in a table shared by the whole process, so it
            // stays in force until TearDown.
            file_calls().openat2 = [](int, const char *, open_how *, std::size_t) -> long {
                errno = ENOSYS;
                return -1;
            };
        }
        // The outside files carry the names the commands look for. With "data/profiles" linked to
        // the outside folder, for example, profile_p1 would lead to the outside p1.json. A
        // followed link would thus find a real file, and a refusal can't be mistaken for a missing
        // one.
        write_file_bytes(outside() / "secret.json", R"({"secret":true})");
        write_file_bytes(outside() / "p1.json", R"({"outside":true})");
        write_file_bytes(outside() / "trader-profile.md", "outside notes");
        write_file_bytes(outside() / "t1" / png_name, "outside image");
        write_file_bytes(outside() / "a.png", "outside image");
        write_file_bytes(outside() / "summary.json", summary);
        write_file_bytes(outside() / "index.json", index);
        // Lies under the same daily/year/month path as a cached day, so a linked "mid/daily"
        // folder would offer a day that matches the request.
        write_file_bytes(outside() / "daily/2024/01/2024-01-02.bin", std::string(48, '\1'));
        fs::create_directories(root() / "data" / "profiles");
        fs::create_directories(root() / "screenshots" / "p1" / "t1");
        fs::create_directories(root() / "memory");
        // A real day file inside the data folder, owned by profile "bt2". It gives the migration
        // row something to copy to the shared cache, where a link stands in the place of that day.
        // Its bytes differ from those of the outside day.
        write_file_bytes(root() /
                             "backtests/bt2/market_data/EURUSD/m1/mid/daily/2024/01/2024-01-02.bin",
                         std::string(48, '\2'));
    }
    // Puts the real calls back, since later tests in the same process would otherwise run with
    // openat2 still failing.
    void TearDown() override { file_calls() = system_file_calls(); }

    fs::path root() const { return m_dir.path() / "app"; }
    fs::path outside() const { return m_dir.path() / "outside"; }

    TempDir m_dir;
    // Must stay below m_dir: members are initialised in the order they are declared, and root()
    // reads m_dir. This also happens before SetUp, so the dispatcher exists before openat2 is
    // replaced.
    CommandDispatch call{root()};
};

TEST_P(DataBoundary, NothingOutsideIsReadWrittenOrRemoved) {
    const LinkCase &c = std::get<0>(GetParam());
    const fs::path link = root() / c.link;
    // SetUp may have put a real folder here, and a link can't be created over an existing name.
    // For the row that links "data" itself, this also removes "data/profiles".
    fs::remove_all(link);
    fs::create_directories(link.parent_path());
    // The prefix "@out/" is five characters long, so "@out/t1" becomes "t1" in the outside folder
    // and "@out/" the outside folder itself. A target such as "/etc" is used unchanged. The target
    // need not exist, which is how the dangling rows work.
    fs::create_symlink(
        c.target.starts_with("@out/") ? outside() / c.target.substr(5) : fs::path(c.target), link);
    const auto before = snapshot(outside());

    auto answer = call(c.command, c.args);

    // Checked before the answer, and without ending the test, so a change outside is reported even
    // when the answer is wrong as well.
    EXPECT_EQ(snapshot(outside()), before);
    if (c.refused) {
        ASSERT_FALSE(answer) << answer->dump();
        // All the commands must give this same text. It is also the evidence for reads, which
        // leave no trace in the snapshot: an error for some other reason would not match.
        EXPECT_EQ(answer.error(), outside_folder_text);
    } else {
        EXPECT_TRUE(answer) << answer.error();
    }
}

// A link inside the cache that names a summary file outside is neither followed nor listed.
TEST(DataBoundaryListing, ASummaryLinkedFromOutsideIsNotListed) {
    TempDir dir;
    write_file_bytes(dir.path() / "outside" / "summary.json", summary);
    fs::create_directories(dir.path() / "app" / "market_data" / "dukascopy");
    fs::create_symlink(dir.path() / "outside" / "summary.json",
                       dir.path() / "app" / "market_data" / "dukascopy" / "legacy.json");
    CommandDispatch call(dir.path() / "app");
    auto listing = call("list_dukascopy_cache", "{}");
    ASSERT_TRUE(listing) << listing.error();
    // The call succeeds with an empty list, because one linked entry is only passed over. When the
    // cache folder itself is the link, the table expects a refusal.
    EXPECT_EQ(*listing, Json::array());
}

const std::string write_global = R"({"key":"global","value":{"a":1},"expected":null})";
const std::string write_profile = R"({"key":"profile_p1","value":{"a":1},"expected":null})";
const std::string patch_prefs = R"({"updates":[{"path":["chartType"],"value":"bars"}]})";
const std::string markdown = R"({"profileId":"p1","content":"notes"})";
const std::string m1 = "market_data/dukascopy/EURUSD/m1/";
const std::string days_of_january =
    R"({"symbol":"EURUSD","fromDate":"2024-01-02","toDate":"2024-01-02"})";
// Left without its closing brace, so that the constants below can end it with or without a
// profile. The range runs from 2024-01-02 00:00:00 to 23:59:59 UTC, which is the day stored in the
// fixture's files.
const std::string candles_of_january =
    R"({"symbol":"EURUSD","priceType":"mid","fromMs":1704153600000,"toMs":1704239999000)";
const std::string shared_candles = candles_of_january + "}";
// SetUp stores no day for "bt1", while "bt2" has one. The "bt1" rows therefore place their links
// where that profile's own data would be.
const std::string profile_candles = candles_of_january + R"(,"profileId":"bt1"})";
const std::string migrated_candles = candles_of_january + R"(,"profileId":"bt2"})";

// Each row runs once per resolution. A link is refused when it stands on the way to the data, or
// in place of a file to be read or replaced. Success is expected where the link itself is what
// gets deleted, where a search passes over it, or where it holds a temporary name the command
// doesn't depend on. The export's temporary name is the exception and is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, DataBoundary,
    ::testing::Combine(
        ::testing::Values(
            LinkCase{"ReadDocumentLinkedToAFile", "data/global.json", "@out/secret.json",
                     "read_json", R"({"key":"global"})", true},
            LinkCase{"ReadDocumentThroughALinkedFolder", "data/profiles", "@out/", "read_json",
                     R"({"key":"profile_p1"})", true},
            LinkCase{"ReadDocumentThroughAnAbsoluteLink", "data/profiles", "/etc", "read_json",
                     R"({"key":"profile_passwd"})", true},
            LinkCase{"WriteDocumentOverALinkToAFile", "data/global.json", "@out/secret.json",
                     "write_json", write_global, true},
            LinkCase{"WriteDocumentOverADanglingLink", "data/global.json", "@out/new.json",
                     "write_json", write_global, true},
            LinkCase{"WriteProfileThroughALinkedFolder", "data/profiles", "@out/", "write_json",
                     write_profile, true},
            LinkCase{"WriteDocumentWhoseTemporaryNameIsALink", "data/global.json.tmp",
                     "@out/secret.json", "write_json", write_global, false},
            LinkCase{"DeleteDocumentLinkedToAFileRemovesOnlyTheLink", "data/global.json",
                     "@out/secret.json", "delete_json", R"({"key":"global"})", false},
            LinkCase{"ListProfilesOfALinkedFolder", "data/profiles", "@out/", "list_json_keys",
                     "{}", true},
            LinkCase{"ReadImageLinkedToAFile", "screenshots/p1/t1/a.png", "/etc/passwd",
                     "read_image_bytes", R"({"relPath":"p1/t1/a.png"})", true},
            LinkCase{"ReadImageThroughALinkedFolder", "screenshots/p1", "@out/", "read_image_bytes",
                     R"({"relPath":"p1/t1/a.png"})", true},
            LinkCase{"SaveImageThroughALinkedTradeFolder", "screenshots/p1/t1", "@out/t1",
                     "save_image_bytes", save_png_args, true},
            LinkCase{"SaveImageOverALinkToAFile", "screenshots/p1/t1/" + png_name, "@out/a.png",
                     "save_image_bytes", save_png_args, true},
            LinkCase{"SaveImageIntoADanglingFolderLink", "screenshots/p1", "@out/none",
                     "save_image_bytes", save_png_args, true},
            LinkCase{"DeleteImageThroughALinkedFolder", "screenshots/p1", "@out/", "delete_image",
                     R"({"relPath":"p1/t1/)" + png_name + "\"}", true},
            LinkCase{"DeleteTradeImagesThroughALinkedFolder", "screenshots/p1", "@out/",
                     "delete_trade_images", R"({"profileId":"p1","tradeId":"t1"})", true},
            LinkCase{"DeleteTradeImagesOfALinkedTradeFolderRemovesOnlyTheLink", "screenshots/p1/t1",
                     "@out/t1", "delete_trade_images", R"({"profileId":"p1","tradeId":"t1"})",
                     false},
            LinkCase{"WriteMarkdownThroughALinkedFolder", "memory/p1", "@out/",
                     "write_profile_markdown", markdown, true},
            LinkCase{"WriteMarkdownOverALinkToAFile", "memory/p1/trader-profile.md",
                     "@out/trader-profile.md", "write_profile_markdown", markdown, true},
            LinkCase{"WriteMarkdownWhoseTemporaryNameIsALink", "memory/p1/trader-profile.md.tmp",
                     "@out/trader-profile.md", "write_profile_markdown", markdown, false},
            LinkCase{"ReadMarkdownLinkedToAFile", "memory/p1/trader-profile.md",
                     "@out/trader-profile.md", "read_profile_markdown", R"({"profileId":"p1"})",
                     true},
            LinkCase{"DeleteMarkdownOfALinkedFolderRemovesOnlyTheLink", "memory/p1", "@out/",
                     "delete_profile_markdown", R"({"profileId":"p1"})", false},
            LinkCase{"DeleteBacktestDataThroughALinkedFolder", "backtests", "@out/",
                     "delete_backtest_profile_data", R"({"profileId":"t1"})", true},
            LinkCase{"DeleteBacktestDataOfALinkedFolderRemovesOnlyTheLink", "backtests/t1",
                     "@out/t1", "delete_backtest_profile_data", R"({"profileId":"t1"})", false},
            LinkCase{"ChartPreferencesLinkedToAFile", "data/quillmark_chart_preferences_v1.json",
                     "@out/secret.json", "patch_chart_preferences", patch_prefs, true},
            LinkCase{"ChartPreferencesThroughALinkedFolder", "data", "@out/",
                     "patch_chart_preferences", patch_prefs, true},
            LinkCase{"ChartPreferencesOverADanglingLink",
                     "data/quillmark_chart_preferences_v1.json", "@out/new.json",
                     "patch_chart_preferences", patch_prefs, true},
            LinkCase{"ListCacheOfALinkedCacheFolder", "market_data/dukascopy", "@out/",
                     "list_dukascopy_cache", "{}", true},
            LinkCase{"CachedDaysOfAnIndexLinkedToAFile", m1 + "coverage_mid.index.json",
                     "@out/index.json", "cached_dukascopy_days", days_of_january, true},
            LinkCase{"DeleteCacheByIdSkipsALinkedFolder", "market_data/dukascopy/old", "@out/",
                     "delete_dukascopy_cache", R"({"id":"legacy-1"})", false},
            // Only a read for a profile reads the index (for the profile's manifest).
            LinkCase{"ReadCandlesOverAnIndexLinkedToAFile", m1 + "coverage_mid.index.json",
                     "@out/index.json", "read_dukascopy_m1", profile_candles, true},
            LinkCase{"ReadCandlesWhoseIndexTemporaryNameIsALink",
                     m1 + "coverage_mid.index.json.tmp", "@out/secret.json", "read_dukascopy_m1",
                     shared_candles, false},
            LinkCase{"ReadCandlesThroughALinkedSeriesFolder", m1 + "mid/daily", "@out/daily",
                     "read_dukascopy_m1", shared_candles, true},
            LinkCase{"ReadCandlesSkipALinkedMonthFolder", m1 + "mid/daily/2024/01",
                     "@out/daily/2024/01", "read_dukascopy_m1", shared_candles, false},
            LinkCase{"ProfileManifestLinkedToAFile",
                     "backtests/bt1/market_data/profile_manifest.json", "@out/secret.json",
                     "read_dukascopy_m1", profile_candles, true},
            LinkCase{"ProfileCopyMigratedFromALinkedFolder",
                     "backtests/bt1/market_data/EURUSD/m1/mid/daily", "@out/daily",
                     "read_dukascopy_m1", profile_candles, true},
            LinkCase{"ProfileCopyMigratedOverALinkedSharedDay",
                     m1 + "mid/daily/2024/01/2024-01-02.bin", "@out/a.png", "read_dukascopy_m1",
                     migrated_candles, true},
            LinkCase{"ExportBackupThroughALinkedStagingFolder", "backup-staging", "@out/",
                     "export_backup", R"({"runId":"r1","backup":{"profiles":[]}})", true},
            LinkCase{"ExportBackupOverALinkToAFile", "backup-staging/export-r1.json.tmp",
                     "@out/secret.json", "export_backup",
                     R"({"runId":"r1","backup":{"profiles":[]}})", true},
            LinkCase{"ImportBackupThroughALinkedStagingFolder", "backup-staging", "@out/",
                     "offer_backup_import", R"({"runId":"r1"})", true},
            LinkCase{"ReadTicksLinkedToAFile", "market_data/ticks/ds1.bin", "@out/a.png",
                     "read_tick_minute_bars", R"({"datasetId":"ds1","fromMs":0,"toMs":1})", true}),
        ::testing::Values(Resolution::Openat2, Resolution::ComponentWise)),
    [](const auto &info) {
        // The suffix keeps the two runs of a row apart, as test names must be unique:
        // "ReadDocumentLinkedToAFile_Openat2" and "ReadDocumentLinkedToAFile_ComponentWise".
        return std::get<0>(info.param).name +
               (std::get<1>(info.param) == Resolution::Openat2 ? "_Openat2" : "_ComponentWise");
    });

} // namespace
} // namespace quillmark
