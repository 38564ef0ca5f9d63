// Trader-profile Markdown files: missing reads, round trips, shared ids, deletion.
#include "storage/profile_markdown.hpp"

#include <gtest/gtest.h>

#include "support/command_call.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Runs the commands that read, write and delete a profile's Markdown against a fresh temporary
// folder and compares their answers with the files on disk. read() and write() call the command
// bodies through `call`, while file() builds the expected path on its own, so a change of storage
// layout fails here. gtest makes a new fixture for each test, so no document carries over.
class ProfileMarkdownTest : public ::testing::Test {
protected:
    CommandResult read(const std::string &id) {
        return call(read_profile_markdown, {{"profileId", id}});
    }
    CommandResult write(const std::string &id, const std::string &content) {
        return call(write_profile_markdown, {{"profileId", id}, {"content", content}});
    }
    fs::path file(const std::string &folder) const {
        return dir.path() / "memory" / folder / "trader-profile.md";
    }

    // Declared before `call`, whose initialiser uses dir.path(): members are built in this order.
    TempDir dir;
    CommandCaller call{dir.path()};
};

TEST_F(ProfileMarkdownTest, AMissingDocumentReadsAsNull) {
    auto missing = read("p1"); // not even the memory folder exists
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->is_null());
}

TEST_F(ProfileMarkdownTest, WriteThenReadGivesTheTextAndItsModificationTime) {
    const std::string content = "# Trader profile\n\n- Patient with entries \xe2\x9c\x93";
    auto written = write("p1", content);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, file("p1").string());
    EXPECT_EQ(read_file_bytes(file("p1")), content);
    EXPECT_FALSE(fs::exists(file("p1").string() + ".tmp"));

    const auto before = std::chrono::system_clock::now();
    auto back = read("p1");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->at("content"), content);
    const auto seconds = back->at("modifiedSeconds").get<std::int64_t>();
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
    EXPECT_LE(seconds, now);
    // Both values are whole seconds: with `now` at 1000, a time from 941 to 1000 passes.
    EXPECT_GT(seconds, now - 60);
    EXPECT_EQ(back->begin().key(), "content"); // member order as documented
}

TEST_F(ProfileMarkdownTest, RewritingReplacesTheFileAndItsTime) {
    ASSERT_TRUE(write("p1", "old"));
    // Ageing the file by 48 hours makes the second write's time differ even in whole seconds, with
    // no sleep. The text stays the same, so only the time can show the rewrite.
    fs::last_write_time(file("p1"), fs::file_time_type::clock::now() - std::chrono::hours(48));
    const auto old_seconds = read("p1")->at("modifiedSeconds").get<std::int64_t>();
    ASSERT_TRUE(write("p1", "old"));
    EXPECT_GT(read("p1")->at("modifiedSeconds").get<std::int64_t>(), old_seconds);
}

TEST_F(ProfileMarkdownTest, AnEmptyTextIsAnEmptyFile) {
    ASSERT_TRUE(write("p1", ""));
    EXPECT_TRUE(fs::exists(file("p1")));
    EXPECT_EQ(read("p1")->at("content"), "");
}

TEST_F(ProfileMarkdownTest, IdsThatSanitiseAlikeShareOneDocument) {
    // The dot does not survive into the folder name, so `p.1` and `p1` reach the same file.
    ASSERT_TRUE(write("p.1", "shared"));
    auto back = read("p1");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->at("content"), "shared");
    EXPECT_TRUE(fs::exists(file("p1")));
}

TEST_F(ProfileMarkdownTest, DeletingRemovesTheWholeFolder) {
    ASSERT_TRUE(write("p1", "text"));
    // A file the commands did not write shows that the folder itself goes, not just the document.
    write_file_bytes(dir.path() / "memory" / "p1" / "other.txt", "also goes");
    ASSERT_TRUE(call(delete_profile_markdown, {{"profileId", "p1"}}));
    EXPECT_FALSE(fs::exists(dir.path() / "memory" / "p1"));
    EXPECT_TRUE(read("p1")->is_null());
    // Deleting what is already gone succeeds with null.
    auto again = call(delete_profile_markdown, {{"profileId", "p1"}});
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->is_null());
}

TEST_F(ProfileMarkdownTest, UnreadableDocumentsAnswerTheFixedText) {
    // The byte 0xff occurs nowhere in valid UTF-8; the second case puts a folder at the document's
    // own path.
    write_file_bytes(file("bad"), "not \xff UTF-8");
    fs::create_directories(file("folder"));
    for (const char *id : {"bad", "folder"}) {
        auto result = read(id);
        ASSERT_FALSE(result) << id;
        EXPECT_EQ(result.error(), "Could not read the saved journal Markdown.");
    }
}

// Failed writes are covered call by call in save_faults_test.cpp.
TEST_F(ProfileMarkdownTest, AFolderUnderTheSharedTemporaryNameDoesNotStopAWrite) {
    ASSERT_TRUE(write("p1", "old"));
    // A write that opened this fixed name as its temporary file would fail on the folder, so
    // success shows that it uses another.
    fs::create_directories(dir.path() / "memory" / "p1" / "trader-profile.md.tmp");
    ASSERT_TRUE(write("p1", "new"));
    EXPECT_EQ(read_file_bytes(file("p1")), "new");
    EXPECT_TRUE(fs::is_directory(dir.path() / "memory" / "p1" / "trader-profile.md.tmp"));
}

TEST_F(ProfileMarkdownTest, WithoutTheDataFolderEveryCommandSaysSo) {
    // The error takes the place of the folder path, and each command must hand its text on
    // unchanged.
    CommandCaller without(std::unexpected(std::string("Could not resolve app data directory")));
    auto read_result = without(read_profile_markdown, {{"profileId", "p1"}});
    auto write_result = without(write_profile_markdown, {{"profileId", "p1"}, {"content", "x"}});
    auto delete_result = without(delete_profile_markdown, {{"profileId", "p1"}});
    for (const auto *result : {&read_result, &write_result, &delete_result}) {
        ASSERT_FALSE(*result);
        EXPECT_EQ(result->error(), "Could not resolve app data directory");
    }
}

} // namespace
} // namespace quillmark
