// One host per data folder: the lock, the hand-over of a later launch, and the refusal when the
// holder cannot be reached.
#include "platform/host_claim.hpp"

#include <future>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;
using testing_support::write_file_bytes;

// True only for a launch that reached the holder: a claim that succeeded and a ClaimRefused both
// give false. The test of the claim comes first because error() must not be read while there is a
// value.
bool handed_over(const std::expected<std::unique_ptr<HostClaim>, ClaimFailure> &claim) {
    return !claim && std::holds_alternative<HandedOver>(claim.error());
}

// The lock alone, held the way a host that is still starting (or no longer answering) holds it.
class BareLock {
public:
    // An flock lock belongs to the open file description, so a second open of the same file
    // conflicts even within one process. That lets a single test play both hosts. LOCK_NB makes an
    // already taken lock fail the expectation instead of hanging the test.
    explicit BareLock(const std::filesystem::path &folder)
        : m_fd(::open((folder / host_lock_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0);
    }
    ~BareLock() { release(); }
    // Closing the only descriptor gives the lock up. Setting -1 makes the destructor's later call
    // do nothing, where a second close could hit a descriptor that has since been given the same
    // number.
    void release() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

TEST(HostClaim, ALaterLaunchIsHandedOverToTheHostHoldingTheFolderAndGetsItsNote) {
    TempDir dir;
    // A promise can be set once, so a second call of the holder's callback would throw.
    std::promise<void> asked;
    const std::string address =
        "Quillmark listening on http://127.0.0.1:4711/?token=" + std::string(64, 'a');
    auto first = claim_data_folder(dir.path(), [&] {
        asked.set_value();
        return address;
    });
    ASSERT_TRUE(first);
    // This launch never holds the folder, so its own callback must not run; the failure inside
    // reports it if it does.
    auto later = claim_data_folder(dir.path(), [] {
        ADD_FAILURE();
        return std::string();
    });
    ASSERT_TRUE(handed_over(later));
    EXPECT_EQ(std::get<HandedOver>(later.error()).note, address);
    // A wait of zero only looks: the holder must already have been asked by the time the later
    // launch has its note.
    EXPECT_EQ(asked.get_future().wait_for(0s), std::future_status::ready);
}

TEST(HostClaim, AHostWithNothingToSayHandsOverWithAnEmptyNote) {
    TempDir dir;
    auto first = claim_data_folder(dir.path(), [] { return std::string(); });
    ASSERT_TRUE(first);
    auto later = claim_data_folder(dir.path(), {});
    ASSERT_TRUE(handed_over(later));
    EXPECT_EQ(std::get<HandedOver>(later.error()).note, "");
}

TEST(HostClaim, TheFolderIsFreeAgainOnceItsHostEnds) {
    TempDir dir;
    auto first = claim_data_folder(dir.path(), {});
    ASSERT_TRUE(first);
    // reset destroys the HostClaim while first itself lives on with a null pointer, so the folder
    // must be freed by the claim's destructor.
    first->reset();
    EXPECT_TRUE(claim_data_folder(dir.path(), {}));
}

TEST(HostClaim, AHostThatEndedWithoutCleaningUpLeavesNothingInTheWay) {
    TempDir dir;
    write_file_bytes(dir.path() / host_lock_name, "");
    // A plain file at the socket's path would make bind fail with "address in use" unless it is
    // cleared first. The lock file above is no obstacle, because a lock ends with its process and
    // the file alone means nothing.
    write_file_bytes(dir.path() / host_socket_name, "left by a host that crashed");
    auto claim = claim_data_folder(dir.path(), {});
    ASSERT_TRUE(claim);
    // Being handed over shows that the new host really listens in place of the left-over file. It
    // was given an empty callback, so a holder without one still answers.
    EXPECT_TRUE(handed_over(claim_data_folder(dir.path(), {})));
}

TEST(HostClaim, ALaunchRacingAHostThatIsStillStartingWaitsForIt) {
    TempDir dir;
    BareLock starting(dir.path());
    // launch::async gives the claim a thread of its own at once; a deferred one would start only
    // at get(), after the release. The claim has to succeed whether that thread meets the lock
    // before or after it is released.
    auto racing = std::async(std::launch::async, [&] { return claim_data_folder(dir.path(), {}); });
    // The starting host ends before it listens: the waiting launch takes the folder.
    starting.release();
    auto claim = racing.get();
    ASSERT_TRUE(claim);
    EXPECT_TRUE(handed_over(claim_data_folder(dir.path(), {})));
}

TEST(HostClaim, AHolderThatNeverAnswersIsReportedNotShared) {
    TempDir dir;
    BareLock silent(dir.path());
    // The lock is held but nobody listens, so the launch can neither take the folder nor hand
    // over. The 200 ms limit keeps the test short.
    auto claim = claim_data_folder(dir.path(), {}, 200ms);
    ASSERT_FALSE(claim);
    ASSERT_TRUE(std::holds_alternative<ClaimRefused>(claim.error()));
    EXPECT_EQ(std::get<ClaimRefused>(claim.error()).error,
              Error(ErrorCode::Busy,
                    "another Quillmark Trading is using the data folder " + dir.path().string() +
                        " and did not answer; close it, or wait until it has ended, and start "
                        "again"));
}

TEST(HostClaim, WorksForAFolderWhosePathIsLongerThanASocketAddress) {
    TempDir dir;
    // A Unix socket address has room for 108 bytes of path on Linux, and these two names alone
    // take 240. Each stays under the usual limit of 255 bytes for one name, so the folders
    // themselves can be made.
    const auto deep = dir.path() / std::string(120, 'd') / std::string(120, 'e');
    std::filesystem::create_directories(deep);
    auto first = claim_data_folder(deep, {});
    ASSERT_TRUE(first) << std::get<ClaimRefused>(first.error()).error;
    EXPECT_TRUE(handed_over(claim_data_folder(deep, {})));
}

} // namespace
} // namespace quillmark
