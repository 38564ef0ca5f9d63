// The journal of backup imports in flight: the next start removes the screenshots and document of
// a marked profile the global document does not list, and nothing at all while that document
// cannot be trusted to list every profile; the run's end drops only the markers of listed ones.
#include "storage/import_journal.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/backup_commands.hpp"
#include "storage/data_folders.hpp"
#include "support/command_call.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using testing_support::CommandCaller;
using testing_support::read_file_bytes;
using testing_support::TempDir;
using testing_support::write_file_bytes;
namespace fs = std::filesystem;

// The files a listed profile p1 has, and those an import of `id` would have left.
void write_profile(const fs::path &root, const std::string &id) {
    write_file_bytes(root / "screenshots" / id / "t1" / "executed-ab.png", "image of " + id);
    write_file_bytes(root / "data" / "profiles" / (id + ".json"), R"({"trades":[]})");
}

bool has_profile_files(const fs::path &root, const std::string &id) {
    return fs::exists(root / "screenshots" / id / "t1" / "executed-ab.png") &&
           fs::exists(root / "data" / "profiles" / (id + ".json"));
}

bool gone(const fs::path &root, const std::string &id) {
    return !fs::exists(root / "screenshots" / id) &&
           !fs::exists(root / "data" / "profiles" / (id + ".json"));
}

fs::path marker(const fs::path &root, const std::string &name) {
    return root / "backup-journal" / (name + ".importing");
}

const std::string listing_p1 = R"({"profiles":[{"id":"p1","name":"Main"}],"activeProfileId":"p1"})";

// What the start does with a marked profile: removes its files and marker; keeps its files and
// drops the marker, as the profile is listed; keeps both, as the list cannot be trusted.
enum class Outcome { Removed, Listed, Unsure };

struct StartCase {
    std::string name;
    std::optional<std::string> global; // data/global.json's bytes; nothing: no file
    std::string marked;                // the id a marker names
    Outcome outcome;
};

class StartRule : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartRule, RemovesOnlyAMarkedProfileAReadableListLacks) {
    const StartCase &c = GetParam();
    TempDir dir;
    const fs::path root = dir.path() / "app";
    if (c.global)
        write_file_bytes(root / "data" / "global.json", *c.global);
    write_profile(root, "p1");
    write_profile(root, c.marked);
    write_file_bytes(marker(root, c.marked), "");

    ASSERT_TRUE(ensure_data_folders(root));

    EXPECT_TRUE(has_profile_files(root, "p1")) << "a listed profile is never touched";
    EXPECT_EQ(gone(root, c.marked), c.outcome == Outcome::Removed);
    EXPECT_EQ(has_profile_files(root, c.marked), c.outcome != Outcome::Removed);
    EXPECT_EQ(fs::exists(marker(root, c.marked)), c.outcome == Outcome::Unsure);
    if (c.global) {
        EXPECT_EQ(read_file_bytes(root / "data" / "global.json"), *c.global);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ImportJournal, StartRule,
    ::testing::Values(
        StartCase{"MarkedAndUnlisted", listing_p1, "p2", Outcome::Removed},
        StartCase{"MarkedAndListed", listing_p1, "p1", Outcome::Listed},
        StartCase{"MarkedAndOnlyTheActiveProfile",
                  R"({"profiles":[{"id":"p1"}],"activeProfileId":"p3"})", "p3", Outcome::Listed},
        // The folder of a listed "p.4" is screenshots/p4: a marker of p4 must not reach it.
        StartCase{"MarkedAndListedUnderAnIdThatSanitisesToIt",
                  R"({"profiles":[{"id":"p1"},{"id":"p.4"}]})", "p4", Outcome::Listed},
        StartCase{"UnreadableGlobalDocument", R"({"profiles":[{"id":"p1"})", "p2", Outcome::Unsure},
        StartCase{"NoGlobalDocument", std::nullopt, "p2", Outcome::Unsure},
        StartCase{"GlobalDocumentOfNull", "null", "p2", Outcome::Unsure},
        StartCase{"GlobalDocumentNotAnObject", R"([{"id":"p1"}])", "p2", Outcome::Unsure},
        StartCase{"GlobalDocumentWithoutAProfileList", R"({"activeProfileId":"p1"})", "p2",
                  Outcome::Unsure},
        StartCase{"ProfileListNotAList", R"({"profiles":{"p1":{}}})", "p2", Outcome::Unsure},
        StartCase{"ProfileEntryWithoutATextId",
                  R"({"profiles":[{"id":"p1"},{"name":"lost","id":7}]})", "p2", Outcome::Unsure}),
    [](const auto &info) { return info.param.name; });

TEST(ImportJournal, AMarkerNamingNoWholeIdOrNotAFileIsIgnored) {
    TempDir dir;
    const fs::path root = dir.path() / "app";
    write_file_bytes(root / "data" / "global.json", listing_p1);
    write_profile(root, "p1");
    // Unlisted files a careless reading of each marker would reach.
    write_profile(root, "p2");
    write_profile(root, "p5");
    const std::vector<fs::path> ignored = {marker(root, "p 2"), marker(root, "p.2"),
                                           marker(root, ""), root / "backup-journal" / "p2"};
    for (const fs::path &path : ignored)
        write_file_bytes(path, "");
    fs::create_directories(marker(root, "p5"));
    fs::create_symlink(root / "data" / "global.json", marker(root, "p2"));

    ASSERT_TRUE(ensure_data_folders(root));

    for (const std::string id : {"p1", "p2", "p5"})
        EXPECT_TRUE(has_profile_files(root, id)) << id;
    for (const fs::path &path : ignored)
        EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::is_directory(marker(root, "p5")));
    EXPECT_TRUE(fs::is_symlink(marker(root, "p2")));
}

TEST(ImportJournal, AJournalFolderLinkedOutOfTheDataFolderIsNeitherReadNorWritten) {
    TempDir dir;
    const fs::path root = dir.path() / "app";
    const fs::path outside = dir.path() / "outside";
    write_file_bytes(root / "data" / "global.json", listing_p1);
    write_profile(root, "p2");
    write_file_bytes(outside / "p2.importing", "");
    fs::create_symlink(outside, root / "backup-journal");

    ASSERT_TRUE(ensure_data_folders(root));
    EXPECT_TRUE(has_profile_files(root, "p2")) << "a mark outside the data folder marks nothing";

    CommandCaller call(root);
    auto stored = call(store_backup_images,
                       {{"runId", "r1"}, {"profileId", "p3"}, {"trades", Json::array()}});
    EXPECT_FALSE(stored);
    EXPECT_FALSE(fs::exists(outside / "p3.importing"));
}

TEST(ImportJournal, StoringAProfilesImagesMarksItAndTheRunsEndDropsOnlyListedMarks) {
    TempDir dir;
    const fs::path root = dir.path();
    ASSERT_TRUE(ensure_data_folders(root));
    write_file_bytes(root / "data" / "global.json", listing_p1);
    CommandCaller call(root);
    for (const std::string id : {"p1", "p.6"}) {
        auto stored = call(store_backup_images,
                           {{"runId", "r1"}, {"profileId", id}, {"trades", Json::array()}});
        ASSERT_TRUE(stored) << stored.error();
    }
    EXPECT_TRUE(fs::is_regular_file(marker(root, "p1")));
    // Marked under the id its files are stored under.
    EXPECT_TRUE(fs::is_regular_file(marker(root, "p6")));

    ASSERT_TRUE(call(end_backup_run, {{"runId", "r1"}}));
    EXPECT_FALSE(fs::exists(marker(root, "p1")));
    // The page may list p6 in a later save: while the host runs, its files and marker stay.
    EXPECT_TRUE(fs::exists(marker(root, "p6")));
}

} // namespace
} // namespace quillmark
