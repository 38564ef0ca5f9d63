// Start-up: the data folder and its folders are made private, and leftover temporary files of
// interrupted writes and killed backup runs are swept, never through a link and never a partial
// tick import.
#include "storage/data_folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/command_dispatch.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The mask drops the file type but keeps the set-id and sticky bits, so a folder that had one of
// them would not equal 0700. If stat fails, the zeroed struct yields 0, which matches no expected
// mode.
mode_t permissions(const fs::path &path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(DataFolders, AreCreatedPrivateAndWhatTheCommandsWriteIsPrivate) {
    TempDir dir;
    const fs::path root = dir.path() / "app";
    ASSERT_TRUE(ensure_data_folders(root));
    // The empty name stands for the root itself.
    for (const char *folder :
         {"", "data", "data/profiles", "screenshots", "market_data", "market_data/ticks", "memory"})
        EXPECT_EQ(permissions(root / folder), 0700u) << folder;

    // These files, and the folder "memory/p1", don't exist until the commands run, so their modes
    // come from the write path and not from start-up.
    CommandDispatch call(root);
    ASSERT_TRUE(call("write_json", R"({"key":"global","value":{},"expected":null})"));
    ASSERT_TRUE(call("write_profile_markdown", R"({"profileId":"p1","content":"x"})"));
    EXPECT_EQ(permissions(root / "data/global.json"), 0600u);
    EXPECT_EQ(permissions(root / "memory/p1"), 0700u);
    EXPECT_EQ(permissions(root / "memory/p1/trader-profile.md"), 0600u);
}

TEST(DataFolders, ADataFolderAnOlderVersionLeftOpenIsClosedToOthersAtStart) {
    TempDir dir;
    const fs::path root = dir.path() / "app";
    write_file_bytes(root / "data" / "global.json", "{}");
    // Only the root is opened up and checked: others need to pass through it to reach anything
    // below.
    fs::permissions(root, fs::perms(0755));
    ASSERT_TRUE(ensure_data_folders(root));
    EXPECT_EQ(permissions(root), 0700u);
}

TEST(DataFolders, StartUpSweepsOnlyOurOwnLeftoverTemporaryFiles) {
    TempDir dir;
    const fs::path root = dir.path() / "app";
    const fs::path outside = dir.path() / "outside";
    const std::vector<std::string> leftovers = {
        "data/global.json.tmp",
        "data/profiles/p1.json.tmp",
        "memory/p1/trader-profile.md.tmp",
        "screenshots/p1/t1/h1-ab.png.tmp",
        "market_data/dukascopy/EURUSD/m1/mid/daily/2024/01/2024-01-05.bin.tmp",
        "backup-staging/export-r1.json.tmp",
        "backup-staging/import-r2/0-ab.png.tmp"};
    // "import.tmp" shows that the ending alone doesn't decide what is swept, and the conflict copy
    // that a similar name isn't enough.
    const std::vector<std::string> kept = {
        "data/global.json", "data/profiles/p1.conflict-17.json", "market_data/ticks/import.tmp",
        "memory/p1/trader-profile.md", "screenshots/p1/t1/h1-ab.png"};
    for (const std::string &name : leftovers)
        write_file_bytes(root / name, "partial");
    for (const std::string &name : kept)
        write_file_bytes(root / name, "kept");
    // Its name ends like a leftover, so a sweep that followed either link below would delete it.
    write_file_bytes(outside / "elsewhere.json.tmp", "not ours");
    fs::create_symlink(outside, root / "memory" / "linked");
    fs::create_symlink(outside, root / "backup-staging" / "import-r3");

    ASSERT_TRUE(ensure_data_folders(root));

    for (const std::string &name : leftovers)
        EXPECT_FALSE(fs::exists(root / name)) << name;
    for (const std::string &name : kept)
        EXPECT_EQ(read_file_bytes(root / name), "kept") << name;
    EXPECT_EQ(read_file_bytes(outside / "elsewhere.json.tmp"), "not ours");
    // A killed backup run leaves no folder of its own either.
    EXPECT_FALSE(fs::exists(root / "backup-staging"));
}

} // namespace
} // namespace quillmark
