// Work handed to a pool beside the caller's own: it runs exactly once, before wait() returns,
// whether a worker takes it or the caller has to.
#include "bridge/task_runner.hpp"

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "support/held_worker.hpp"

namespace quillmark {
namespace {

TEST(SideTask, RunsOnAWorkerWhileTheCallerWorks) {
    TaskRunner pool(1);
    std::promise<std::thread::id> ran_on;
    std::atomic<int> runs = 0;
    SideTask task(pool, [&] {
        ++runs;
        ran_on.set_value(std::this_thread::get_id());
    });
    auto worker = ran_on.get_future().get(); // the caller goes on only once a worker has run it
    task.wait();
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(runs, 1);
}

TEST(SideTask, TheCallerRunsItWhenNoWorkerIsFree) {
    TaskRunner pool(1);
    testing_support::HeldWorker held(pool); // the only worker is taken
    std::atomic<int> runs = 0;
    std::thread::id ran_on;
    {
        SideTask task(pool, [&] {
            ++runs;
            ran_on = std::this_thread::get_id();
        });
        task.wait(); // must not wait for the busy worker
        EXPECT_EQ(ran_on, std::this_thread::get_id());
    }
    held.release();
    EXPECT_EQ(runs, 1);
}

TEST(SideTask, APoolThatGoesAwayLeavesTheWorkToTheCaller) {
    std::atomic<int> runs = 0;
    std::optional<SideTask> task;
    {
        TaskRunner pool(0); // no worker ever starts: the queued task is dropped with the pool
        task.emplace(pool, [&] { ++runs; });
    }
    task->wait();
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace quillmark
