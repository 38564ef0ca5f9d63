// One planted fault answers one kind whichever command meets it: a failure keeps the kind the
// lowest layer gave it on its way up, so the page tells "the disk refused" apart from a plain
// failure without reading texts.
#include <gtest/gtest.h>

#include "support/command_dispatch.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

enum class Fault {
    FolderAtDocument,  // a folder where data/global.json belongs
    FileAtProfiles,    // a file where the folder data/profiles belongs
    LinkOutAtDocument, // data/global.json a link to a file outside the data folder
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
    CommandDispatch call(root);

    const CommandResult result = call(c.command, c.args);

    ASSERT_FALSE(result) << result->dump();
    EXPECT_EQ(result.error().code, c.kind) << result.error();
    EXPECT_TRUE(result.error().message.starts_with(c.text)) << result.error();
}

constexpr std::string_view is_a_directory = "Is a directory";
constexpr std::string_view leads_outside = "Refused: a link in the data folder leads outside it.";

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorKinds,
    ::testing::Values(KindCase{"ReadAFolder", Fault::FolderAtDocument, "read_json",
                               R"({"key":"global"})", ErrorCode::Io, std::string(is_a_directory)},
                      KindCase{"ReadAFolderWithItsFingerprint", Fault::FolderAtDocument,
                               "read_json", R"({"key":"global","withFingerprint":true})",
                               ErrorCode::Io, std::string(is_a_directory)},
                      KindCase{"DeleteAFolder", Fault::FolderAtDocument, "delete_json",
                               R"({"key":"global"})", ErrorCode::Io, std::string(is_a_directory)},
                      KindCase{"WriteOverAFolder", Fault::FolderAtDocument, "write_json",
                               R"({"key":"global","value":{"a":1}})", ErrorCode::Io,
                               std::string(is_a_directory)},
                      KindCase{"ListProfilesInAFile", Fault::FileAtProfiles, "list_json_keys", "{}",
                               ErrorCode::Io, "Not a directory"},
                      KindCase{"ReadProfileBelowAFile", Fault::FileAtProfiles, "read_json",
                               R"({"key":"profile_p1"})", ErrorCode::Io, "Not a directory"},
                      KindCase{"ReadALinkOut", Fault::LinkOutAtDocument, "read_json",
                               R"({"key":"global"})", ErrorCode::Io, std::string(leads_outside)},
                      KindCase{"WriteOverALinkOut", Fault::LinkOutAtDocument, "write_json",
                               R"({"key":"global","value":{"a":1}})", ErrorCode::Io,
                               std::string(leads_outside)}),
    [](const auto &info) { return info.param.name; });

} // namespace
} // namespace quillmark
