// Worker threads for asynchronous commands.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace quillmark {

// A pool that grows on demand up to a cap, so one long download never starves an account
// request. Tasks receive the pool's stop token, requested when the pool is destroyed.
class TaskRunner {
public:
    using Task = std::function<void(std::stop_token)>;

    explicit TaskRunner(std::size_t max_workers = 32);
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
};

} // namespace quillmark
