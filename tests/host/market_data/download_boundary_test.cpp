// A download stays inside the data folder whatever links stand in the cache: day files, their
// folders, the coverage index, the profile manifest and their temporary names.
#include <map>

#include <gmock/gmock.h>

#include "market_fixture.hpp"
#include "platform/beneath.hpp"
#include "support/temp_dir.hpp"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;

struct DownloadLink {
    std::string link;   // below the data folder
    std::string target; // below the outside folder
    bool refused;       // answered with the refusal; otherwise the download succeeds
};

// Maps each path to its contents, so a file added, removed or rewritten makes two snapshots
// differ; folders are entered too, so even a new empty one shows.
std::map<std::string, std::string> snapshot(const fs::path &folder) {
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        files[name] =
            entry.is_regular_file() ? testing_support::read_file_bytes(entry.path()) : "<folder>";
    }
    return files;
}

TEST_F(MarketTest, ADownloadNeverWritesThroughALinkOutOfTheDataFolder) {
    const std::string m1 = "market_data/dukascopy/EURUSD/m1/";
    const std::string day = m1 + "bid/daily/2024/01/2024-01-02.bin";
    const std::string manifest = "backtests/bt-1/market_data/profile_manifest.json";
    // A link at a final name is refused. One at a temporary name must not stop the download, and
    // the outside file must still keep its contents.
    const std::vector<DownloadLink> cases{
        {m1 + "bid/daily", "folder", true},
        {m1 + "bid/daily/2024/01", "folder", true},
        {day, "file.bin", true},
        {day + ".tmp", "file.bin", false},
        {m1 + "coverage_bid.index.json", "file.bin", true},
        {m1 + "coverage_bid.index.json.tmp", "file.bin", false},
        {manifest, "file.bin", true},
        {manifest + ".tmp", "file.bin", false},
    };
    const testing_support::TempDir outside;
    for (const DownloadLink &c : cases) {
        SCOPED_TRACE(c.link);
        // Removes the links themselves, not what they point to, and clears stored days so that
        // each case really downloads.
        fs::remove_all(root);
        testing_support::write_file_bytes(outside.path() / "file.bin", "outside");
        // These folders exist beforehand, so a write that followed a folder link would land there
        // and show, instead of failing for want of a folder.
        fs::create_directories(outside.path() / "folder/2024/01");
        // Only the parent is made; the link needs its own name to be free.
        fs::create_directories((root / c.link).parent_path());
        fs::create_symlink(outside.path() / c.target, root / c.link);
        const auto before = snapshot(outside.path());

        auto summary = download("EURUSD", "2024-01-02", "2024-01-03", "bid", "bt-1");

        // Checked before the fatal assertion below, and for refused and successful downloads
        // alike.
        EXPECT_EQ(snapshot(outside.path()), before);
        if (c.refused) {
            ASSERT_FALSE(summary);
            EXPECT_THAT(summary.error().message, ::testing::HasSubstr(outside_folder_text));
        } else {
            EXPECT_TRUE(summary) << summary.error();
        }
    }
}

} // namespace
} // namespace quillmark::testing
