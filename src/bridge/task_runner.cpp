// Worker threads for commands: a pool for asynchronous ones, one ordered sequence for the rest.
#include "bridge/task_runner.hpp"

#include "platform/free_memory.hpp"

namespace quillmark {

namespace {

// Runs queued callables on threads in two ways: a pool whose workers share one queue, and a single
// thread that keeps submission order and pauses while holds are out. Both take a task out under
// the lock, run it unlocked, and lock again before looking for the next. A side task is queued on
// the pool, but its waiting caller may claim it first, and a flag under the task's own lock lets
// just one of them run it.
LongTaskRelease with_default_release(LongTaskRelease long_task) {
    if (!long_task.release)
        long_task.release = release_free_memory;
    return long_task;
}

// Runs `task`, lets go of what it captured (a command's arguments, often the largest part),
// then releases free memory when the task ran long.
void run_task(std::function<void(std::stop_token)> &task, std::stop_token stop,
              const LongTaskRelease &long_task) {
    const auto start = std::chrono::steady_clock::now();
    task(std::move(stop));
    // Captures are freed before the second clock reading, so a slow teardown counts too: 4 ms of
    // work and 7 ms of freeing pass the default 10 ms.
    task = nullptr;
    if (std::chrono::steady_clock::now() - start >= long_task.after)
        long_task.release();
}

} // namespace

TaskRunner::TaskRunner(std::size_t max_workers, LongTaskRelease long_task)
    : m_max_workers(max_workers), m_long_task(with_default_release(std::move(long_task))) {}

TaskRunner::~TaskRunner() {
    {
        std::scoped_lock guard(m_lock);
        for (auto &worker : m_workers)
            worker.request_stop();
    }
    m_wake.notify_all();
    // jthread joins on destruction; tasks see their stop token requested.
}

void TaskRunner::submit(Task task) {
    std::unique_lock guard(m_lock);
    m_queue.push_back(std::move(task));
    // At the cap, the task stays queued until a worker comes back for it.
    if (m_idle == 0 && m_workers.size() < m_max_workers) {
        m_workers.emplace_back([this](std::stop_token stop) { work(stop); });
    }
    guard.unlock();
    m_wake.notify_one();
}

void TaskRunner::work(std::stop_token stop) {
    std::unique_lock guard(m_lock);
    while (!stop.stop_requested()) {
        ++m_idle;
        // A stop request ends this wait too; false then means the queue was empty.
        const bool has_task = m_wake.wait(guard, stop, [this] { return !m_queue.empty(); });
        --m_idle;
        if (!has_task)
            return;
        Task task = std::move(m_queue.front());
        m_queue.pop_front();
        guard.unlock();
        run_task(task, stop, m_long_task);
        guard.lock();
    }
}

SideTask::SideTask(TaskRunner &pool, std::function<void()> work) {
    m_state->work = std::move(work);
    // The queued callable shares ownership of the state, so a worker reaching it after the
    // SideTask is gone still finds `taken` set and returns.
    pool.submit([state = m_state](std::stop_token) { run(*state); });
}

void SideTask::run(State &state) {
    {
        std::scoped_lock guard(state.lock);
        if (state.taken)
            return;
        state.taken = true;
    }
    state.work();
    {
        std::scoped_lock guard(state.lock);
        state.done = true;
    }
    state.finished.notify_all();
}

void SideTask::wait() {
    // Runs the work here if nobody has claimed it; otherwise this returns at once and the wait
    // below lasts until the claimer sets `done`.
    run(*m_state);
    std::unique_lock guard(m_state->lock);
    m_state->finished.wait(guard, [this] { return m_state->done; });
}

TaskSequence::TaskSequence(LongTaskRelease long_task)
    : m_worker([state = m_state, long_task = with_default_release(std::move(long_task))](
                   std::stop_token stop) { work(*state, stop, long_task); }) {}

TaskSequence::~TaskSequence() {
    m_worker.request_stop();
    m_worker.join();
    // Declared before the guard, so the tasks are destroyed after the lock is released: one that
    // captured a Hold locks the same mutex when it goes.
    std::deque<Task> dropped;
    std::scoped_lock guard(m_state->lock);
    dropped.swap(m_state->queue);
}

void TaskSequence::submit(Task task) {
    {
        std::scoped_lock guard(m_state->lock);
        m_state->queue.push_back(std::move(task));
    }
    m_state->wake.notify_all();
}

TaskSequence::Hold TaskSequence::hold() {
    {
        std::scoped_lock guard(m_state->lock);
        ++m_state->holds;
    }
    // Copies share one count, given back when the last goes; two calls to hold() need both results
    // released.
    return Hold(m_state.get(), [state = m_state](void *) {
        {
            std::scoped_lock guard(state->lock);
            --state->holds;
        }
        state->wake.notify_all();
    });
}

void TaskSequence::work(State &state, std::stop_token stop, const LongTaskRelease &long_task) {
    std::unique_lock guard(state.lock);
    // The wait can return true after a stop request if a task is ready, so the second test keeps
    // that task from starting.
    while (state.wake.wait(guard, stop, [&] { return state.holds == 0 && !state.queue.empty(); }) &&
           !stop.stop_requested()) {
        Task task = std::move(state.queue.front());
        state.queue.pop_front();
        guard.unlock();
        run_task(task, stop, long_task); // what it captured goes before the next one starts
        guard.lock();
    }
}

} // namespace quillmark
