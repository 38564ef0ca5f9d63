// Block text, and files written piece by piece while their text is still being produced.
#include "platform/streamed_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/block_text.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using testing_support::read_file_bytes;
using testing_support::TempDir;

// The file to stream into, opened as a save opens its temporary file.
std::expected<FileDescriptor, Error> opened(const std::filesystem::path &path) {
    FileDescriptor file = create_or_truncate(path);
    // errno is read right after the failed open, before another call can change it.
    if (!file.valid())
        return std::unexpected(errno_error(errno));
    return file;
}

// Bytes that differ from position to position, so a misplaced or repeated stretch shows.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    // 251 is a prime, so a stretch that is shifted goes unnoticed only when the shift is a
    // multiple of 251, which no power-of-two block size is.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 31 % 251);
    return bytes;
}

TEST(BlockText, KeepsTextAcrossBlocksAndComparesIt) {
    // Two full blocks and 12,345 bytes of a third, so the text has to cross a block's end twice.
    const std::string bytes = patterned(BlockText::block_bytes * 2 + 12345);
    BlockText text;
    std::string stored;
    for (std::size_t at = 0; at < bytes.size(); at += 50'000) {
        // One append can answer several stretches, since its bytes need not lie in one place. They
        // are views, read here before the next append.
        const auto stretches = text.append(std::string_view(bytes).substr(at, 50'000));
        for (std::string_view stretch : stretches)
            stored.append(stretch);
    }
    EXPECT_EQ(stored, bytes); // the stretches answered are exactly the appended bytes, in order
    EXPECT_EQ(text.size(), bytes.size());
    EXPECT_EQ(text.joined(), bytes);
    EXPECT_TRUE(text.equals(bytes));
    std::string changed = bytes;
    // The changed byte is the second one of the second block: a comparison that looked only at the
    // first block, or only at the size, would still say equal.
    changed[BlockText::block_bytes + 1] ^= 1;
    EXPECT_FALSE(text.equals(changed));
    // One byte shorter and shifted by one, so the sizes already differ.
    EXPECT_FALSE(text.equals(std::string_view(bytes).substr(1)));

    text.clear();
    // After clear the old blocks must count for nothing, neither in the size nor in the text.
    text.append("again");
    EXPECT_EQ(text.joined(), "again");
    EXPECT_TRUE(text.equals("again"));
}

TEST(StreamedFileWrite, WritesEveryByteInOrder) {
    TempDir dir;
    const auto path = dir.path() / "out.json";
    const std::string bytes = patterned(3'000'000);
    StreamedFileWrite file(opened(path));
    // 3,000,000 bytes make 45 full pieces of 65,536 and a last one of 50,880.
    for (std::size_t at = 0; at < bytes.size(); at += 65'536)
        file.write(std::string_view(bytes).substr(at, 65'536));
    // The file is compared only after finish, whose answer tells whether all the writes went
    // through.
    ASSERT_TRUE(file.finish());
    EXPECT_EQ(read_file_bytes(path), bytes);
}

TEST(StreamedFileWrite, EmptyInputMakesAnEmptyFile) {
    TempDir dir;
    const auto path = dir.path() / "empty";
    StreamedFileWrite file(opened(path));
    ASSERT_TRUE(file.finish());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(read_file_bytes(path), "");
}

TEST(StreamedFileWrite, AnswersTheOpeningFailureWhenThereIsNoFile) {
    TempDir dir;
    const auto path = dir.path() / "taken";
    // A folder at the path makes opening for writing fail. The failure travels into
    // StreamedFileWrite in place of a descriptor, the write after it has nowhere to go, and finish
    // is where the caller learns of it.
    std::filesystem::create_directories(path);
    StreamedFileWrite file(opened(path));
    file.write("bytes that go nowhere");
    auto result = file.finish();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Is a directory");
}

TEST(StreamedFileWrite, AnswersTheFirstWriteFailure) {
    TempDir dir;
    const auto path = dir.path() / "read-only";
    { (void)opened(path); }
    // The block above creates the file and closes it again. Writing through a read-only descriptor
    // fails for every user, root included, where permission bits on the file would not stop root.
    StreamedFileWrite file(FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
    file.write("refused");
    file.write("ignored after the failure");
    auto result = file.finish();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Bad file descriptor");
}

} // namespace
} // namespace quillmark
