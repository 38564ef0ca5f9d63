// Each system call of a save fails in turn: the old file stays byte for byte, no temporary file
// remains and the answer names the failure; an interrupted call is retried and the save lands.
#include <atomic>
#include <cstring>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/file_descriptor.hpp"
#include "platform/sha256.hpp"
#include "support/command_dispatch.hpp"
#include "support/png_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Swaps the table of file functions that a save uses for wrappers that fail one chosen call, then
// checks the disk and the answer. The atomics hold the chosen call, its errno and the number of
// failures left; a test sets them, installs failing_calls(), runs one command and puts the
// system's calls back. fail_now() spends one failure per matching call, so a count of zero proves
// that the call was reached. SaveFaults pairs each kind of save with each fault; the last test
// fills the disk during a conflict.
enum class Call { Open, Write, FileFsync, Rename, FolderFsync };

// The one injected failure: which call, with which errno, how many more times.
std::atomic<Call> failing_call;
// Atomic, like its neighbours, because a command may run on a worker thread of CommandDispatch
// while the test's thread waits.
std::atomic<int> failing_errno;
std::atomic<int> failures_left;

// Takes one failure from the count when `call` is the chosen one; answers false once the count is
// used up.
bool fail_now(Call call) {
    if (failing_call.load() != call)
        return false;
    int left = failures_left.load();
    // A failed exchange reloads `left`, so the loop ends with one failure taken or none to take,
    // and the count never drops below zero. A successful one leaves `left` at its old value: the
    // count goes from 1 to 0 while `left` stays 1 and passes the next test.
    while (left > 0 && !failures_left.compare_exchange_weak(left, left - 1)) {
    }
    if (left <= 0)
        return false;
    errno = failing_errno.load();
    return true;
}

// fsync() is given just a descriptor, so its type is what tells a folder's flush from a file's.
bool is_folder(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

FileCalls failing_calls() {
    FileCalls calls = system_file_calls();
    calls.openat = [](int folder, const char *path, int flags, mode_t mode) {
        // Only opens that may create a file count; opening an existing folder without O_CREAT
        // passes through.
        if ((flags & O_CREAT) != 0 && fail_now(Call::Open))
            return -1;
        return system_file_calls().openat(folder, path, flags, mode);
    };
    calls.write = [](int fd, const void *bytes, std::size_t size) -> ssize_t {
        if (fail_now(Call::Write))
            return -1;
        return system_file_calls().write(fd, bytes, size);
    };
    calls.fsync = [](int fd) {
        if (fail_now(is_folder(fd) ? Call::FolderFsync : Call::FileFsync))
            return -1;
        return system_file_calls().fsync(fd);
    };
    calls.renameat = [](int from_folder, const char *from, int to_folder, const char *to) {
        if (fail_now(Call::Rename))
            return -1;
        return system_file_calls().renameat(from_folder, from, to_folder, to);
    };
    return calls;
}

// One kind of save: how its file first comes to be, the save that is made to fail, its file.
struct SaveKind {
    // Becomes part of a gtest name, so letters, digits and underscores only.
    std::string name;
    std::string first_command;
    std::string first_args; // empty: the old file is written by the test
    std::string command;
    std::string args;
    std::string file;
};

// In the document row the second save expects the value the first one stored, so it meets no
// conflict. The image's name holds the digest of its bytes, which lets the test place a damaged
// file exactly where the save will write.
const SaveKind save_kinds[] = {
    {"Document", "write_json", R"({"key":"global","value":{"v":1},"expected":null})", "write_json",
     R"({"key":"global","value":{"v":2},"expected":{"v":1}})", "data/global.json"},
    {"Markdown", "write_profile_markdown", R"({"profileId":"p1","content":"old notes"})",
     "write_profile_markdown", R"({"profileId":"p1","content":"new notes"})",
     "memory/p1/trader-profile.md"},
    {"Image", "", "", "save_image_bytes", save_png_args,
     "screenshots/p1/t1/h1-" + sha256_hex(png_bytes) + ".png"},
    {"ChartPreferences", "patch_chart_preferences",
     R"({"updates":[{"path":["chartType"],"value":"line"}]})", "patch_chart_preferences",
     R"({"updates":[{"path":["chartType"],"value":"bars"}]})",
     "data/quillmark_chart_preferences_v1.json"},
};

struct FailingCall {
    Call call;
    int error;
};

void PrintTo(const std::tuple<SaveKind, FailingCall> &c, std::ostream *out) {
    *out << std::get<0>(c).name;
}

std::vector<std::string> temporary_files(const fs::path &folder) {
    std::vector<std::string> found;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().extension() == ".tmp")
            found.push_back(entry.path().string());
    }
    return found;
}

class SaveFaults : public ::testing::TestWithParam<std::tuple<SaveKind, FailingCall>> {
protected:
    // Also runs when the body ends early, so the failing calls cannot leak into the next test.
    void TearDown() override { file_calls() = system_file_calls(); }

    TempDir m_dir;
    CommandDispatch call{m_dir.path()};
};

TEST_P(SaveFaults, KeepTheOldFileLeaveNoTemporaryFileAndNameTheFailure) {
    const auto &[kind, fault] = GetParam();
    const fs::path file = m_dir.path() / kind.file;
    if (kind.first_args.empty()) {
        write_file_bytes(file, "damaged image bytes"); // replaced by the save
    } else {
        ASSERT_TRUE(call(kind.first_command, kind.first_args));
    }
    const std::string old_bytes = read_file_bytes(file);
    // read_file_bytes() answers an empty string for a missing file, which would make the later
    // comparisons meaningless.
    ASSERT_FALSE(old_bytes.empty());

    failing_call = fault.call;
    failing_errno = fault.error;
    failures_left = 1;
    file_calls() = failing_calls();
    auto answer = call(kind.command, kind.args);
    file_calls() = system_file_calls();

    EXPECT_EQ(failures_left.load(), 0) << "the call never came";
    EXPECT_EQ(temporary_files(m_dir.path()), std::vector<std::string>{});
    // With one failure to spend, the retry after EINTR reaches the system call and the new bytes
    // land.
    if (fault.error == EINTR) {
        EXPECT_TRUE(answer) << answer.error();
        EXPECT_NE(read_file_bytes(file), old_bytes);
        return;
    }
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().message.find(std::strerror(fault.error)), std::string::npos)
        << answer.error();
    if (fault.call == Call::FolderFsync) {
        // Only the rename's durability is in doubt: the new file is whole and in place.
        EXPECT_NE(read_file_bytes(file), old_bytes);
    } else {
        EXPECT_EQ(read_file_bytes(file), old_bytes);
    }
}

// Five calls with three errors give 15 faults; over the four kinds of save that makes 60 tests.
std::vector<FailingCall> every_fault() {
    std::vector<FailingCall> faults;
    for (Call c : {Call::Open, Call::Write, Call::FileFsync, Call::Rename, Call::FolderFsync}) {
        for (int error : {EIO, ENOSPC, EINTR})
            faults.push_back({c, error});
    }
    return faults;
}

std::string fault_name(const FailingCall &fault) {
    // Indexed by the enumerator's value, so the order must match Call. An error other than EIO or
    // ENOSPC is named EINTR: a fourth one needs its own name, as gtest rejects duplicates.
    static const char *calls[] = {"Open", "Write", "FileFsync", "Rename", "FolderFsync"};
    const char *error = fault.error == EIO ? "EIO" : fault.error == ENOSPC ? "ENOSPC" : "EINTR";
    return std::string(calls[static_cast<int>(fault.call)]) + "_" + error;
}

INSTANTIATE_TEST_SUITE_P(Table, SaveFaults,
                         ::testing::Combine(::testing::ValuesIn(save_kinds),
                                            ::testing::ValuesIn(every_fault())),
                         [](const auto &info) {
                             return std::get<0>(info.param).name + "_" +
                                    fault_name(std::get<1>(info.param));
                         });

TEST(ConflictCopyFaults, AFullDiskLeavesNoCopyAndTheAnswerSaysBoth) {
    TempDir dir;
    CommandDispatch call(dir.path());
    ASSERT_TRUE(call("write_json", R"({"key":"profile_p1","value":{"v":1},"expected":null})"));
    const std::string stored = read_file_bytes(dir.path() / "data/profiles/p1.json");

    failing_call = Call::Write;
    failing_errno = ENOSPC;
    failures_left = 1000; // the disk is full: every write fails
    file_calls() = failing_calls();
    // The stored value has v 1 but the save expects v 2, so this is a conflict, and the pending v
    // 3 has to go into a copy, whose write fails.
    auto answer = call("write_json", R"({"key":"profile_p1","value":{"v":3},"expected":{"v":2}})");
    file_calls() = system_file_calls();

    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, ErrorCode::Io) << "the changes were not kept aside";
    EXPECT_TRUE(
        answer.error().message.starts_with("Another window saved this profile. Your pending "
                                           "changes could not be preserved in "))
        << answer.error();
    EXPECT_NE(answer.error().message.find("No space left on device"), std::string::npos);
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(dir.path() / "data/profiles"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"p1.json"}); // no empty copy, no temporary file
    EXPECT_EQ(read_file_bytes(dir.path() / "data/profiles/p1.json"), stored);
}

} // namespace
} // namespace quillmark
