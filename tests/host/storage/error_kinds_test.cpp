// One planted fault answers one kind whichever command meets it: a failure keeps the kind the
// layer that met it gave it on its way up (the disk, an outside service, damaged data, the
// request itself), and the reply the page gets carries that kind's name, so the page tells them
// apart without reading texts.
#include <fstream>

#include <gtest/gtest.h>

#include "bridge/reply.hpp"
#include "main/charts_window.hpp"
#include "market_data/day_files.hpp"
#include "storage/chart_preferences.hpp"
#include "storage/document_patch.hpp"
#include "support/command_dispatch.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Where the chart preferences are stored under data/.
const std::string chart_preferences_file = std::string(chart_preferences_key) + ".json";

enum class Fault {
    None,              // nothing planted: the request itself or the world outside fails
    FolderAtDocument,  // a folder where data/global.json belongs
    FileAtProfiles,    // a file where the folder data/profiles belongs
    LinkOutAtDocument, // data/global.json a link to a file outside the data folder
    CutDayFile,        // EURUSD's mid candles of 2024-01-05 cut off inside a candle
    UpdatesOffline,    // the update service's address answers no connection
    CutDocuments,      // data/global.json and the chart preferences cut off inside their JSON
    ListDocuments,     // data/global.json and the chart preferences JSON arrays, not objects
};

struct KindCase {
    std::string name;
    Fault fault;
    std::string command;
    std::string args;
    ErrorCode kind;
    std::string text; // the start of the user-facing text
};

void PrintTo(const KindCase &c, std::ostream *out) { *out << c.name; }

void plant(Fault fault, const fs::path &root, const fs::path &outside) {
    fs::create_directories(root / "data");
    switch (fault) {
    case Fault::None:
    case Fault::UpdatesOffline:
        return;
    case Fault::CutDayFile: {
        const fs::path day = *dukascopy_day_path(
            root, std::nullopt, Series{"EURUSD", PriceType::Mid}, *parse_day("2024-01-05"));
        fs::create_directories(day.parent_path());
        std::ofstream(day, std::ios::binary) << std::string(100, 'x');
        return;
    }
    case Fault::FolderAtDocument:
        fs::create_directories(root / "data" / "global.json" / "inside");
        return;
    case Fault::FileAtProfiles:
        write_file_bytes(root / "data" / "profiles", "not a folder");
        return;
    case Fault::LinkOutAtDocument:
        write_file_bytes(outside, "{}");
        fs::create_symlink(outside, root / "data" / "global.json");
        return;
    case Fault::CutDocuments:
        write_file_bytes(root / "data" / "global.json", R"({"theme":)");
        write_file_bytes(root / "data" / chart_preferences_file, R"({"revision":)");
        return;
    case Fault::ListDocuments:
        write_file_bytes(root / "data" / "global.json", "[1]");
        write_file_bytes(root / "data" / chart_preferences_file, "[1]");
        return;
    }
}

class ErrorKinds : public ::testing::TestWithParam<KindCase> {
protected:
    TempDir m_dir;
};

TEST_P(ErrorKinds, KeepTheKindOfTheirCause) {
    const KindCase &c = GetParam();
    const fs::path root = m_dir.path() / "app";
    plant(c.fault, root, m_dir.path() / "outside.json");
    Settings settings;
    // Port 1 of the loopback address: nothing listens there, so the connection is refused at once.
    if (c.fault == Fault::UpdatesOffline)
        settings.update_url = "http://127.0.0.1:1";
    CommandDispatch call(root, settings);

    const CommandResult result = call(c.command, c.args);

    ASSERT_FALSE(result) << result->dump();
    EXPECT_EQ(result.error().code, c.kind) << result.error();
    EXPECT_TRUE(result.error().message.starts_with(c.text)) << result.error();
    // The command's boundary: the page's reply names the kind.
    const std::string reply = reply_envelope(result);
    EXPECT_TRUE(reply.ends_with(R"(","code":")" + std::string(error_code_name(c.kind)) + R"("})"))
        << reply;
}

constexpr std::string_view is_a_directory = "Is a directory";
constexpr std::string_view leads_outside = "Refused: a link in the data folder leads outside it.";
// 2024-01-05 00:00 to 23:59 UTC in milliseconds.
constexpr std::string_view fifth_of_january = R"("fromMs":1704412800000,"toMs":1704499199000)";

// A patch that would nest the document deeper than it could be read back.
std::string too_deep_patch() {
    return R"({"key":"global","updates":[[["1","2","3","4","5","6","7","8","9","10","11","12",)"
           R"("13","14","15","16"],)" +
           std::string(500, '[') + std::string(500, ']') + "]]}";
}

std::string candles_of(std::string_view symbol, std::string_view range) {
    return R"({"symbol":")" + std::string(symbol) + R"(","priceType":"mid",)" + std::string(range) +
           "}";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorKinds,
    ::testing::Values(
        KindCase{"ReadAFolder", Fault::FolderAtDocument, "read_json", R"({"key":"global"})",
                 ErrorCode::Io, std::string(is_a_directory)},
        KindCase{"ReadAFolderWithItsFingerprint", Fault::FolderAtDocument, "read_json",
                 R"({"key":"global","withFingerprint":true})", ErrorCode::Io,
                 std::string(is_a_directory)},
        KindCase{"DeleteAFolder", Fault::FolderAtDocument, "delete_json", R"({"key":"global"})",
                 ErrorCode::Io, std::string(is_a_directory)},
        KindCase{"WriteOverAFolder", Fault::FolderAtDocument, "write_json",
                 R"({"key":"global","value":{"a":1}})", ErrorCode::Io, std::string(is_a_directory)},
        KindCase{"ListProfilesInAFile", Fault::FileAtProfiles, "list_json_keys", "{}",
                 ErrorCode::Io, "Not a directory"},
        KindCase{"ReadProfileBelowAFile", Fault::FileAtProfiles, "read_json",
                 R"({"key":"profile_p1"})", ErrorCode::Io, "Not a directory"},
        KindCase{"ReadALinkOut", Fault::LinkOutAtDocument, "read_json", R"({"key":"global"})",
                 ErrorCode::Io, std::string(leads_outside)},
        KindCase{"WriteOverALinkOut", Fault::LinkOutAtDocument, "write_json",
                 R"({"key":"global","value":{"a":1}})", ErrorCode::Io, std::string(leads_outside)},
        KindCase{"ReadCandlesOfACutDayFile", Fault::CutDayFile, "read_dukascopy_m1",
                 candles_of("EURUSD", fifth_of_january), ErrorCode::Damaged,
                 "Local Dukascopy cache is truncated: "},
        KindCase{"ReadCandleBytesOfACutDayFile", Fault::CutDayFile, "read_dukascopy_m1_bytes",
                 candles_of("EURUSD", fifth_of_january), ErrorCode::Damaged,
                 "Local Dukascopy cache is truncated: "},
        KindCase{"ReadCandlesBackwards", Fault::None, "read_dukascopy_m1",
                 candles_of("EURUSD", R"("fromMs":2000,"toMs":1000)"), ErrorCode::InvalidArgs,
                 "Replay end time must be after its start time."},
        KindCase{"ReadCandlesOfAnUnknownMarket", Fault::None, "read_dukascopy_m1",
                 candles_of("NOPE/X", fifth_of_january), ErrorCode::InvalidArgs, ""},
        KindCase{"ReadMissingTickData", Fault::None, "read_tick_minute_bars",
                 R"({"datasetId":"gone","fromMs":0,"toMs":1})", ErrorCode::NotFound,
                 "Tick data file not found."},
        KindCase{"CheckForUpdatesOffline", Fault::UpdatesOffline, "check_app_update", "{}",
                 ErrorCode::Unreachable, "Could not check for updates: "},
        KindCase{"ReadACutDocument", Fault::CutDocuments, "read_json", R"({"key":"global"})",
                 ErrorCode::Damaged, "parse error"},
        KindCase{"ReadACutDocumentWithItsFingerprint", Fault::CutDocuments, "read_json",
                 R"({"key":"global","withFingerprint":true})", ErrorCode::Damaged, "parse error"},
        KindCase{"PatchCutChartPreferences", Fault::CutDocuments, "patch_chart_preferences",
                 R"({"updates":[]})", ErrorCode::Damaged, "parse error"},
        KindCase{"PatchChartPreferencesThatAreAList", Fault::ListDocuments,
                 "patch_chart_preferences", R"({"updates":[]})", ErrorCode::Damaged,
                 std::string(invalid_chart_document_text)},
        KindCase{"SeedChartPreferencesWithAList", Fault::None, "patch_chart_preferences",
                 R"({"updates":[],"seed":[1]})", ErrorCode::InvalidArgs,
                 std::string(invalid_chart_document_text)},
        KindCase{"PatchADocumentThatIsAList", Fault::ListDocuments, "patch_json",
                 R"({"key":"global","updates":[]})", ErrorCode::Damaged, ""},
        KindCase{"PatchAProfile", Fault::None, "patch_json", R"({"key":"profile_p1","updates":[]})",
                 ErrorCode::Refused, std::string(patch_profile_refused_text)},
        KindCase{"PatchChartPreferencesAsADocument", Fault::None, "patch_json",
                 R"({"key":"quillmark_chart_preferences_v1","updates":[]})", ErrorCode::Refused,
                 std::string(patch_chart_preferences_refused_text)},
        KindCase{"PatchADocumentTooDeepToReadBack", Fault::None, "patch_json", too_deep_patch(),
                 ErrorCode::Refused, "Refused: the document would nest"},
        KindCase{"ResetChartsWithoutItsWindow", Fault::None, "reset_charts_view", "{}",
                 ErrorCode::NotFound, "Charts window not found"},
        KindCase{"SwitchChartsTimeframeWithoutItsWindow", Fault::None, "switch_charts_timeframe",
                 R"({"interval":"60"})", ErrorCode::NotFound, "Charts window not found"},
        KindCase{"SwitchChartsToAnUnknownTimeframe", Fault::None, "switch_charts_timeframe",
                 R"({"interval":"7Y"})", ErrorCode::InvalidArgs,
                 std::string(unsupported_timeframe_text)},
        KindCase{"CaptureChartsWithoutItsWindow", Fault::None, "capture_charts_window", "{}",
                 ErrorCode::NotFound, "Charts window not found"}),
    [](const auto &info) { return info.param.name; });

} // namespace
} // namespace quillmark
