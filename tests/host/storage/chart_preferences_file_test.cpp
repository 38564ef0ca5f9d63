// The chart-preferences file: creation from the seed or the default, when it is (not) written,
// damaged files, and failures that leave the stored bytes alone.
#include "storage/chart_preferences.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "support/path_edits.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file_bytes;
using testing_support::set;
using testing_support::TempDir;
using testing_support::write_file_bytes;

// Each test gets its own temporary folder, in which SetUp creates "data" but no preferences file.
// A test that needs a stored document must write it first, and a test that doesn't starts from the
// missing-file case.
class ChartPreferencesFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = m_dir.path();
        fs::create_directories(m_root / "data");
        m_file = m_root / "data" / "quillmark_chart_preferences_v1.json";
    }

    // Without extra arguments this is an ordinary edit: a null seed stands for no seed, no profile
    // is being migrated, and a damaged file is reported and not replaced.
    CommandResult patch(const std::vector<PathEdit> &updates, const Json &seed = nullptr,
                        std::optional<std::string> migration = std::nullopt,
                        DamagedFile damaged = DamagedFile::Report) {
        return patch_chart_preferences_file(m_root, m_file,
                                            {updates, seed, std::move(migration), damaged});
    }

    static void write(const fs::path &file, std::string_view bytes) {
        write_file_bytes(file, bytes);
    }
    static std::string read(const fs::path &file) { return read_file_bytes(file); }
    // Stores a document and dates it in the past, so any rewrite shows in its time.
    void store_old(std::string_view bytes) {
        write(m_file, bytes);
        fs::last_write_time(m_file, m_old_time);
    }
    // Holds only after m_file has been dated m_old_time. The time check catches what the byte
    // check can't: a rewrite with identical bytes would date the file to now, about 48 hours
    // later.
    void expect_untouched(std::string_view bytes) const {
        EXPECT_EQ(read(m_file), bytes);
        EXPECT_EQ(fs::last_write_time(m_file), m_old_time);
    }

    TempDir m_dir;
    fs::path m_root;
    fs::path m_file;
    // Read once per test, so the time that is set and the time compared later are the same value.
    fs::file_time_type m_old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
};

// Revision 4 makes one accepted edit show as 5. The two profile entries differ in value on
// purpose: "p_done" counts as merged, while "p_false" is present but must be treated like a
// profile that isn't listed.
constexpr std::string_view stored_text = R"({
  "version": 1,
  "revision": 4,
  "preferences": {},
  "appearance": {
    "timezone": "UTC"
  },
  "chartTemplates": {},
  "migratedProfiles": {
    "p_done": true,
    "p_false": false
  }
})";

// Compares the exact text, so the member order, the two-space indent and the missing final newline
// are all fixed here.
TEST_F(ChartPreferencesFile, WithoutFileOrSeedWritesTheDefaultAtRevisionOne) {
    auto document = patch({});
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(read(m_file), R"({
  "version": 1,
  "revision": 1,
  "preferences": {},
  "appearance": {},
  "chartTemplates": {},
  "migratedProfiles": {}
})");
    EXPECT_EQ(document->dump(), Json::parse(read(m_file)).dump());
    EXPECT_FALSE(fs::exists(m_root / "data" / "quillmark_chart_preferences_v1.json.tmp"));
}

TEST_F(ChartPreferencesFile, CreatesTheFolderChain) {
    // SetUp has already made "data", so it is removed to make the write create the folder itself.
    fs::remove_all(m_root / "data");
    ASSERT_TRUE(patch({}));
    EXPECT_TRUE(fs::exists(m_file));
}

TEST_F(ChartPreferencesFile, TheFirstSeedWinsAndLaterSeedsAreIgnored) {
    // The seed's revision 0 becomes 1 on the first write. The expected text also keeps the seed's
    // member order, which is not alphabetical.
    auto first = patch({}, Json::parse(R"({"version":1,"revision":0,"chartType":"bars"})"));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->dump(), R"({"version":1,"revision":1,"chartType":"bars"})");
    // The first call has just written the file, so it is dated back here. Otherwise a second write
    // moments later could be missed by the time check.
    fs::last_write_time(m_file, m_old_time);
    const std::string bytes = read(m_file);

    auto second = patch({}, Json::parse(R"({"version":1,"revision":0,"chartType":"line"})"));
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->dump(), first->dump());
    expect_untouched(bytes);
}

TEST_F(ChartPreferencesFile, AnExistingDocumentWithoutUpdatesIsNotWritten) {
    store_old(stored_text);
    auto document = patch({});
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ((*document)["revision"], 4);
    expect_untouched(stored_text);
}

TEST_F(ChartPreferencesFile, AnEditRaisesTheRevisionAndIsStored) {
    store_old(stored_text);
    // Revision 4 becomes 5, and the returned document must match the stored one, so a caller can
    // use the answer without reading the file again.
    auto document = patch({set({"chartType"}, "bars")});
    ASSERT_TRUE(document) << document.error();
    const Json stored = Json::parse(read(m_file));
    EXPECT_EQ(stored["revision"], 5);
    EXPECT_EQ(stored["chartType"], "bars");
    EXPECT_EQ(stored.dump(), document->dump());
}

// The good edit comes first in the list, so this fails if edits are stored one at a time before
// the later paths are checked.
TEST_F(ChartPreferencesFile, ABadPathAfterAGoodEditWritesNothing) {
    store_old(stored_text);
    std::vector<std::string> long_path(17, "x");
    // The 17-part path begins with the same member as the good edit, so its refusal can't be due
    // to the first part.
    long_path.front() = "appearance";
    for (const auto &bad : {long_path, std::vector<std::string>{"version"},
                            std::vector<std::string>{"preferences", "prototype"}}) {
        auto document = patch({set({"appearance", "grid"}, true), set(bad, 1)});
        ASSERT_FALSE(document);
        EXPECT_EQ(document.error(), "Invalid shared chart setting path.");
        expect_untouched(stored_text);
    }
}

TEST_F(ChartPreferencesFile, AProfileAlreadyMergedChangesNothing) {
    store_old(stored_text);
    // The stored "p_done": true makes the whole call a no-op: even the chartType edit is dropped,
    // and the revision stays 4.
    auto document = patch({set({"chartType"}, "bars")}, nullptr, "p_done");
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(document->dump(), Json::parse(stored_text).dump());
    expect_untouched(stored_text);
}

TEST_F(ChartPreferencesFile, AMergedProfileInANewSeedLeavesTheDocumentUnwritten) {
    // A seed alone would be stored at revision 1. Here the seed already marks "p1" as merged, so
    // it is returned as given, at revision 0, and no file is created.
    auto document = patch({set({"chartType"}, "bars")},
                          Json::parse(R"({"revision":0,"migratedProfiles":{"p1":true}})"), "p1");
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ((*document)["revision"], 0);
    EXPECT_FALSE(fs::exists(m_file));
}

TEST_F(ChartPreferencesFile, AMigrationKeepsSharedValuesYetRaisesTheRevision) {
    for (const char *profile : {"p_false", "p_missing"}) {
        // Stored anew for each profile, so both passes start at revision 4 and end at 5.
        store_old(stored_text);
        // The stored timezone "UTC" wins over the migrated "Europe/Paris", whereas the profile's
        // own marker must be written, even over a stored false.
        auto document = patch({set({"appearance", "timezone"}, "Europe/Paris"),
                               set({"migratedProfiles", profile}, true)},
                              nullptr, profile);
        ASSERT_TRUE(document) << document.error();
        const Json stored = Json::parse(read(m_file));
        EXPECT_EQ(stored["appearance"]["timezone"], "UTC");
        EXPECT_EQ(stored["revision"], 5);
        EXPECT_EQ(stored["migratedProfiles"][profile], true);
    }
}

TEST_F(ChartPreferencesFile, TwoWindowsEditingDifferentMembersBothLand) {
    store_old(stored_text);
    // Neither call sends the other's member or a whole document. The second must build on the file
    // as the first left it, so "grid" survives and the revision goes from 4 to 5 to 6.
    ASSERT_TRUE(patch({set({"appearance", "grid"}, true)}));
    ASSERT_TRUE(patch({set({"appearance", "crosshair"}, "dotted")}));
    const Json stored = Json::parse(read(m_file));
    EXPECT_EQ(stored["appearance"].dump(),
              R"({"timezone":"UTC","grid":true,"crosshair":"dotted"})");
    EXPECT_EQ(stored["revision"], 6);
}

TEST_F(ChartPreferencesFile, JsonNullReadsAsMissing) {
    // The text null is valid JSON, so this is not the damaged case: the seed is used and its
    // revision 0 becomes 1.
    store_old("null");
    auto document = patch({}, Json::parse(R"({"revision":0,"chartType":"area"})"));
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(Json::parse(read(m_file)).dump(), R"({"revision":1,"chartType":"area"})");
}

TEST_F(ChartPreferencesFile, ADamagedFileIsReportedAndKept) {
    store_old("{\"version\": 1,");
    auto document = patch({set({"chartType"}, "bars")});
    ASSERT_FALSE(document);
    // Only the presence of a message is checked, not its wording.
    EXPECT_FALSE(document.error().message.empty());
    expect_untouched("{\"version\": 1,");
}

TEST_F(ChartPreferencesFile, JsonThatIsNotAnObjectIsInvalid) {
    // This parses, unlike the cut-off text in the test above, but its top level is an array, which
    // gets the fixed message.
    store_old("[1,2]");
    auto document = patch({});
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error(),
              "Shared chart settings are invalid. The saved file was kept for recovery.");
    expect_untouched("[1,2]");
}

TEST_F(ChartPreferencesFile, ASeedThatIsNotAnObjectIsInvalid) {
    // A bad seed gets the same message as a bad file, and nothing may be stored from it.
    auto document = patch({}, Json::parse("[1]"));
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error(),
              "Shared chart settings are invalid. The saved file was kept for recovery.");
    EXPECT_FALSE(fs::exists(m_file));
}

TEST_F(ChartPreferencesFile, StartingFreshKeepsTheDamagedFileBesideTheNewOne) {
    store_old("{\"version\": 1,");
    auto document = patch({}, Json::parse(R"({"revision":0})"), std::nullopt,
                          DamagedFile::SetAsideAndStartFresh);
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(Json::parse(read(m_file)).dump(), R"({"revision":1})");
    int kept = 0;
    // The rest of the name after "damaged-" is not fixed, so the folder is searched by prefix.
    // Exactly one copy with the old bytes must exist.
    for (const auto &entry : fs::directory_iterator(m_root / "data")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("quillmark_chart_preferences_v1.damaged-")) {
            ++kept;
            EXPECT_EQ(read(entry.path()), "{\"version\": 1,");
        }
    }
    EXPECT_EQ(kept, 1);
}

TEST_F(ChartPreferencesFile, StartingFreshNeverMovesAFileThatCannotBeRead) {
    // A folder at the file's path can't be read as a file. Setting aside is for damaged content,
    // so even with that option the call fails and the folder stays where it was.
    fs::create_directories(m_file);
    auto document = patch({}, nullptr, std::nullopt, DamagedFile::SetAsideAndStartFresh);
    ASSERT_FALSE(document);
    EXPECT_TRUE(fs::is_directory(m_file));
}

// Failed writes are covered call by call in save_faults_test.cpp.
TEST_F(ChartPreferencesFile, AFolderUnderTheSharedTemporaryNameDoesNotStopAWrite) {
    store_old(stored_text);
    // A folder can't be opened for writing as a file, so the edit succeeds only if the write
    // doesn't depend on this fixed name being free.
    fs::create_directories(m_root / "data" / "quillmark_chart_preferences_v1.json.tmp");
    auto document = patch({set({"chartType"}, "bars")});
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ((*document)["chartType"], "bars");
}

} // namespace
} // namespace quillmark
