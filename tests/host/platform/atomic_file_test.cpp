// Atomic file replacement: new bytes land whole, failures leave the old file as it was.
#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using testing_support::read_file_bytes;
using testing_support::TempDir;
using testing_support::write_file_bytes;

// The third argument is the name proposed for the temporary file, in the same folder as the
// target. The write has to answer success, put the bytes under the target's name and leave nothing
// behind under the proposed one.
TEST(AtomicFile, CreatesTheTargetAndLeavesNoTemporaryFile) {
    TempDir dir;
    const auto target = dir.path() / "doc.json";
    ASSERT_TRUE(write_file_atomically(target, "{}", dir.path() / "doc.json.tmp"));
    EXPECT_EQ(read_file_bytes(target), "{}");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "doc.json.tmp"));
}

TEST(AtomicFile, ReplacesAnExistingFileWithEveryByte) {
    TempDir dir;
    const auto target = dir.path() / "big.bin";
    write_file_bytes(target, "old content that is longer than nothing");
    // The size is 8,388,615 bytes. The extra 7 keep it from being a whole number of power-of-two
    // blocks, so a write loop that loses its short last piece shows up.
    std::string bytes(8 * 1024 * 1024 + 7, '\0');
    // The pattern repeats only every 251 bytes, a prime, so a block of some power-of-two size
    // written twice or in the wrong place does not match. Byte 1 is 31 and byte 9 is 279 - 251 =
    // 28.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 % 251);
    ASSERT_TRUE(write_file_atomically(target, bytes, dir.path() / "big.bin.tmp"));
    EXPECT_EQ(read_file_bytes(target), bytes);
}

TEST(AtomicFile, WritesAnEmptyFile) {
    TempDir dir;
    const auto target = dir.path() / "empty";
    // The old file holds text so that an empty result can only come from a real replacement. A
    // writer that skips its work when there are no bytes would leave "something" here.
    write_file_bytes(target, "something");
    ASSERT_TRUE(write_file_atomically(target, "", dir.path() / "empty.tmp"));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(read_file_bytes(target), "");
}

TEST(AtomicFile, EveryWriteHasATemporaryFileOfItsOwnAndLeavesOthersAlone) {
    TempDir dir;
    const auto target = dir.path() / "doc.json";
    // Another writer's file under the shared temporary name, and a folder under it.
    write_file_bytes(dir.path() / "doc.json.tmp", "another writer's bytes");
    // A directory cannot be opened for writing as a file, so a writer that took the proposed name
    // literally would fail on other.json.
    std::filesystem::create_directories(dir.path() / "other.json.tmp");
    ASSERT_TRUE(write_file_atomically(target, "{}", dir.path() / "doc.json.tmp"));
    ASSERT_TRUE(
        write_file_atomically(dir.path() / "other.json", "[]", dir.path() / "other.json.tmp"));
    EXPECT_EQ(read_file_bytes(target), "{}");
    EXPECT_EQ(read_file_bytes(dir.path() / "other.json"), "[]");
    EXPECT_EQ(read_file_bytes(dir.path() / "doc.json.tmp"), "another writer's bytes");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "other.json.tmp"));
    // The four entries are doc.json, doc.json.tmp, other.json and the folder other.json.tmp. A
    // fifth would be a temporary file that one of the two writes left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              4);

    // The made-up part goes between the stem and the ending, so the name still shows whose
    // temporary file it is. The same argument must give another name on the next call.
    const std::string first = unique_temporary_name("doc.json.tmp");
    EXPECT_TRUE(first.starts_with("doc.json.") && first.ends_with(".tmp")) << first;
    EXPECT_NE(unique_temporary_name("doc.json.tmp"), first);
}

// One row of the failure table. The flags choose what is put in the way before the write, and
// target_name may lead through a folder that is missing or is no folder.
struct FailureCase {
    std::string name;
    std::string target_name;  // relative to the folder
    bool temp_is_directory;   // a directory stands where the temporary file must go
    bool target_is_directory; // a non-empty directory stands where the file must go
    std::string expected_error;
};

// GoogleTest finds this overload by argument lookup and prints the case's name; without it a
// failure would show the struct's raw bytes.
void PrintTo(const FailureCase &c, std::ostream *out) { *out << c.name; }

class AtomicFileFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AtomicFileFailure, AnswersTheSystemTextAndLeavesTheOldFileAlone) {
    const FailureCase &c = GetParam();
    TempDir dir;
    const auto target = dir.path() / c.target_name;
    // += appends to the path's text without a separator, where /= would go one level down:
    // "missing/doc.json" becomes "missing/doc.json.tmp", beside the target. It works on a copy, so
    // target keeps its value.
    const auto temp = std::filesystem::path(target) += ".tmp";
    if (c.target_is_directory) {
        write_file_bytes(target / "inside", "kept");
    } else if (target.parent_path() == dir.path()) {
        write_file_bytes(target, "old bytes");
    } else {
        // A target below another folder has no old bytes of its own, so doc.json is the witness
        // that nothing else was touched. For "doc.json/x" it is also the regular file standing
        // where a folder is needed, which gives "Not a directory".
        write_file_bytes(dir.path() / "doc.json", "old bytes");
    }
    if (c.temp_is_directory)
        std::filesystem::create_directories(temp);

    auto result = write_file_atomically(target, "new bytes", temp);

    // This has to stop the test, since error() may only be read when there is no value.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected_error);
    if (c.target_is_directory) {
        EXPECT_EQ(read_file_bytes(target / "inside"), "kept");
    } else {
        EXPECT_EQ(read_file_bytes(dir.path() / "doc.json"), "old bytes");
    }
    if (!c.temp_is_directory) {
        // exists answers false, without throwing, when a folder on the way is missing or is a
        // regular file, so this check also works for the two folder cases.
        EXPECT_FALSE(std::filesystem::exists(temp));
    }
}

// The last argument names each test after its case. GoogleTest takes only letters, digits and
// underscores there, so the case names have no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, AtomicFileFailure,
                         ::testing::Values(FailureCase{"FolderMissing", "missing/doc.json", false,
                                                       false, "No such file or directory"},
                                           FailureCase{"FolderIsARegularFile", "doc.json/x", false,
                                                       false, "Not a directory"},
                                           FailureCase{"TargetIsANonEmptyDirectory", "doc.json",
                                                       false, true, "Is a directory"}),
                         [](const auto &info) { return info.param.name; });

} // namespace
} // namespace quillmark
