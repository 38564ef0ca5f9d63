// Writing the file a save dialog returned: once, by the window that asked, never elsewhere.
#include "shell/chosen_files.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using testing_support::read_file_bytes;
using testing_support::TempDir;
using testing_support::write_file_bytes;

// Each test gets a fresh temporary folder and its own ChosenFiles, so no handle carries over from
// one test to the next. remember() ties a path to a window number and returns a handle, and
// write() succeeds only when given that same window and handle. The tests look at the disk as well
// as at the result, because a refused write must also leave the files as they were.
class ChosenFilesTest : public ::testing::Test {
protected:
    TempDir folder;
    ChosenFiles chosen;
};

TEST_F(ChosenFilesTest, AHandleWritesItsFileOnceThenIsSpent) {
    auto path = folder.path() / "export.json";
    // The earlier content shows that a write replaces the file: "old" must be gone afterwards, not
    // extended.
    write_file_bytes(path, "old");
    std::string handle = chosen.remember(1, path).value();
    ASSERT_TRUE(chosen.write(1, handle, "{\"a\":1}"));
    EXPECT_EQ(read_file_bytes(path), "{\"a\":1}");

    auto again = chosen.write(1, handle, "second");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "The chosen file is no longer available. Choose it again.");
    EXPECT_EQ(again.error().code, ErrorCode::NotFound);
    EXPECT_EQ(read_file_bytes(path), "{\"a\":1}");
}

TEST_F(ChosenFilesTest, AnotherWindowOrAMadeUpHandleWritesNothing) {
    auto path = folder.path() / "mine.txt";
    std::string handle = chosen.remember(1, path).value();
    // This refusal must not spend the handle, or window 1's own write further down would fail.
    EXPECT_FALSE(chosen.write(2, handle, "theirs"));
    EXPECT_FALSE(chosen.write(1, std::string(32, '0'), "guess"));
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(chosen.write(1, handle, "mine")); // the owner still can
    EXPECT_EQ(read_file_bytes(path), "mine");
}

TEST_F(ChosenFilesTest, AClosedWindowsHandlesAreDropped) {
    auto path = folder.path() / "gone.txt";
    std::string handle = chosen.remember(3, path).value();
    chosen.forget_window(3);
    // Window 3 is the one that remembered the path, so the refusal comes from forget_window() and
    // not from a mismatched window.
    EXPECT_FALSE(chosen.write(3, handle, "late"));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ChosenFilesTest, AFailedWriteSaysWhyLeavesNoTemporaryFileAndSpendsTheHandle) {
    auto target = folder.path() / "taken";
    std::filesystem::create_directory(target); // a folder where the file should go
    write_file_bytes(target / "inside.txt", "kept");
    std::string handle = chosen.remember(1, target).value();
    auto written = chosen.write(1, handle, "text");
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().message.starts_with("could not write " + target.string() + ": "))
        << written.error();
    EXPECT_EQ(written.error().code, ErrorCode::Io);
    EXPECT_EQ(read_file_bytes(target / "inside.txt"), "kept");
    // The iterator does not descend, so inside.txt is not counted: "taken" is the one entry, and a
    // leftover temporary file beside it would make two.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    EXPECT_FALSE(chosen.write(1, handle, "text"));
}

} // namespace
} // namespace quillmark
