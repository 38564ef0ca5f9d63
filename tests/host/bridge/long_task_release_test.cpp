// After a task that ran long the worker hands the C library's free memory back; after a short
// one it does not (releasing walks the heaps). The pool and the ordered sequence alike.
#include "bridge/task_runner.hpp"

#include <atomic>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

namespace quillmark {
namespace {

using std::chrono::hours;
using std::chrono::nanoseconds;

// Runs two tasks one after the other on `Runner` and answers how often it released memory by
// the time the second one ran: the release after the first comes before the second starts.
template <class Runner, class... Size>
int releases_before_second_task(nanoseconds after, Size... size) {
    std::atomic<int> releases = 0;
    std::atomic<int> seen_by_second = -1;
    std::promise<void> second_ran;
    {
        Runner runner(size..., LongTaskRelease{after, [&] { ++releases; }});
        runner.submit([](std::stop_token) {});
        runner.submit([&](std::stop_token) {
            seen_by_second = releases.load();
            second_ran.set_value();
        });
        second_ran.get_future().get();
    }
    return seen_by_second;
}

TEST(LongTaskRelease, ALongTaskIsFollowedByARelease) {
    EXPECT_EQ(releases_before_second_task<TaskRunner>(nanoseconds(0), std::size_t{1}), 1);
    EXPECT_EQ(releases_before_second_task<TaskSequence>(nanoseconds(0)), 1);
}

TEST(LongTaskRelease, AShortTaskIsNot) {
    EXPECT_EQ(releases_before_second_task<TaskRunner>(hours(1), std::size_t{1}), 0);
    EXPECT_EQ(releases_before_second_task<TaskSequence>(hours(1)), 0);
}

TEST(LongTaskRelease, TheDefaultReleasesTheCLibrarysFreeMemory) {
    // Without a release of its own the runner uses the platform's; it must be callable.
    LongTaskRelease defaults;
    EXPECT_EQ(defaults.after, std::chrono::milliseconds(10));
    TaskRunner runner(1, LongTaskRelease{nanoseconds(0), {}});
    std::promise<void> ran;
    runner.submit([&](std::stop_token) { ran.set_value(); });
    ran.get_future().get();
}

} // namespace
} // namespace quillmark
