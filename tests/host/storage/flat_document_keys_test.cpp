// Listing flat documents: only files that a key reads back, filtered by the key's beginning.
#include "storage/flat_document_keys.hpp"

#include <gtest/gtest.h>

#include "platform/beneath.hpp"
#include "storage/json_store_commands.hpp"
#include "support/command_call.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Runs the listing command on a fresh temporary folder for each test. The files are planted
// straight on disk or through write_json, then the returned keys or the error text are compared.
class FlatJsonKeysTest : public ::testing::Test {
protected:
    fs::path data() const { return dir.path() / "data"; }
    // A failed call is recorded as a test failure and then yields an empty list, so a test that
    // expects no keys still fails if the command returned an error.
    std::vector<std::string> listed(const std::string &prefix) {
        auto keys = call(list_json_flat_keys, {{"prefix", prefix}});
        EXPECT_TRUE(keys) << keys.error();
        return keys ? keys->get<std::vector<std::string>>() : std::vector<std::string>{};
    }

    // Must stay declared before call, whose initializer reads its path.
    TempDir dir;
    CommandCaller call{dir.path()};
};

TEST_F(FlatJsonKeysTest, ListsOnlyFilesThatTheirKeyReadsBack) {
    // Written with b before a, while the expected lists have a first, so the result can't just
    // follow the order of writing.
    for (const char *name :
         {"quit_recovery_b_main.json", "quit_recovery_a_backtest-charts.json", "trade_draft.json",
          "global.json", "profile_p1.json", "quit_recovery_a.conflict-17.json",
          "quit_recovery_c_main.json.tmp", "quit_recovery_d main.json", "notes.txt"})
        write_file_bytes(data() / name, "{}");
    // Matches the prefix but lies one folder down, so it must not be listed.
    write_file_bytes(data() / "profiles" / "quit_recovery_p.json", "{}");
    // A folder and a link whose names would pass as keys: the name alone is not enough, the entry
    // must be a regular file.
    fs::create_directories(data() / "quit_recovery_folder.json");
    fs::create_symlink(data() / "trade_draft.json", data() / "quit_recovery_link.json");

    EXPECT_EQ(listed("quit_recovery_"), (std::vector<std::string>{"quit_recovery_a_backtest-charts",
                                                                  "quit_recovery_b_main"}));
    // The empty prefix lets every name through, yet global.json and profile_p1.json stay out, as
    // do names with an extra dot, a space or another ending.
    EXPECT_EQ(listed(""), (std::vector<std::string>{"quit_recovery_a_backtest-charts",
                                                    "quit_recovery_b_main", "trade_draft"}));
}

TEST_F(FlatJsonKeysTest, AListedKeyReadsItsDocument) {
    // Nothing creates the data folder beforehand, so this write has to.
    ASSERT_TRUE(call(write_json, {{"key", "quit_recovery_abc_1_main"},
                                  {"value", Json{{"version", 1}}},
                                  {"expected", nullptr},
                                  {"expectedFingerprint", nullptr},
                                  {"withFingerprint", nullptr}}));
    ASSERT_EQ(listed("quit_recovery_"), std::vector<std::string>{"quit_recovery_abc_1_main"});
    auto back = as_sent(
        call(read_json, {{"key", "quit_recovery_abc_1_main"}, {"withFingerprint", nullptr}}));
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["version"], 1);
}

TEST_F(FlatJsonKeysTest, NoDataFolderListsNothing) {
    // A missing folder is an empty result, unlike a file in its place, which is an error.
    EXPECT_TRUE(listed("quit_recovery_").empty());
}

TEST_F(FlatJsonKeysTest, NeedsTheDataFolder) {
    CommandCaller without(std::unexpected(std::string("Could not resolve app data directory")));
    auto result = without(list_json_flat_keys, {{"prefix", ""}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Could not resolve app data directory");
}

TEST_F(FlatJsonKeysTest, AnUnreadableDataFolderIsReported) {
    write_file_bytes(dir.path() / "data", "not a folder");
    auto result = call(list_json_flat_keys, {{"prefix", ""}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Not a directory");
}

TEST_F(FlatJsonKeysTest, ADataFolderSwappedForALinkOutListsNothingThroughIt) {
    TempDir outside;
    write_file_bytes(outside.path() / "trade_draft.json", "{}");
    fs::create_directories(dir.path());
    // If the link were followed, trade_draft would be listed from the outside folder.
    fs::create_directory_symlink(outside.path(), data());
    auto result = call(list_json_flat_keys, {{"prefix", ""}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), outside_folder_text);
}

} // namespace
} // namespace quillmark
