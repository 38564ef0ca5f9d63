// Worker threads for commands: a pool for asynchronous ones, one ordered sequence for the rest.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace quillmark {

// What a worker does after a long task: a task that ran at least `after` may well have built and
// dropped a large document, whose memory the C library keeps; `release` hands it back (by
// default `release_free_memory`). Short tasks, most commands, skip it: releasing walks the heaps.
struct LongTaskRelease {
    std::chrono::nanoseconds after = std::chrono::milliseconds(10);
    std::function<void()> release;
};

// A pool that grows on demand up to a cap, so one long download never starves an account
// request. Tasks receive the pool's stop token, requested when the pool is destroyed.
class TaskRunner {
public:
    using Task = std::function<void(std::stop_token)>;

    explicit TaskRunner(std::size_t max_workers = 32, LongTaskRelease long_task = {});
    ~TaskRunner();
    TaskRunner(const TaskRunner &) = delete;
    TaskRunner &operator=(const TaskRunner &) = delete;

    void submit(Task task);

private:
    void work(std::stop_token stop);

    std::mutex m_lock; // guards everything below
    std::condition_variable_any m_wake;
    std::deque<Task> m_queue;
    std::vector<std::jthread> m_workers;
    std::size_t m_idle = 0;
    std::size_t m_max_workers;
    LongTaskRelease m_long_task;
};

// One piece of a caller's own work run on a pool beside what the caller does meanwhile. wait()
// returns once it has run; when no worker has taken it by then, the caller runs it itself, so a
// busy or departing pool never leaves it waiting for a worker. `work` may use the caller's
// locals: it never runs after wait() (or the destructor) has returned.
class SideTask {
public:
    SideTask(TaskRunner &pool, std::function<void()> work);
    ~SideTask() { wait(); }
    SideTask(const SideTask &) = delete;
    SideTask &operator=(const SideTask &) = delete;

    void wait();

private:
    struct State {
        std::mutex lock; // guards the two flags
        std::condition_variable finished;
        bool taken = false;
        bool done = false;
        std::function<void()> work;
    };

    static void run(State &state);

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Runs tasks one at a time, in the order submitted, on a thread of its own, so the thread that
// submits them (the UI's) never waits for one. A task that hands part of its work to another
// thread keeps the sequence waiting with hold(): the next task starts only once every hold is
// released. Tasks receive the sequence's stop token, requested when it is destroyed; tasks still
// queued then are dropped unrun.
class TaskSequence {
public:
    using Task = std::function<void(std::stop_token)>;
    // Keeps the sequence waiting while it exists; releasing the last copy lets it go on.
    using Hold = std::shared_ptr<void>;

    explicit TaskSequence(LongTaskRelease long_task = {});
    ~TaskSequence();
    TaskSequence(const TaskSequence &) = delete;
    TaskSequence &operator=(const TaskSequence &) = delete;

    void submit(Task task);

    // Called by a running task; safe to release on any thread.
    [[nodiscard]] Hold hold();

private:
    // Shared with the holds, which may outlive the sequence.
    struct State {
        std::mutex lock; // guards the two members below
        std::condition_variable_any wake;
        std::deque<Task> queue;
        std::size_t holds = 0;
    };

    static void work(State &state, std::stop_token stop, const LongTaskRelease &long_task);

    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::jthread m_worker; // last: starts once everything it uses exists
};

} // namespace quillmark
