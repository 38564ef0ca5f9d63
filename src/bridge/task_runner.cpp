// Worker threads for asynchronous commands.
#include "bridge/task_runner.hpp"

namespace quillmark {

TaskRunner::TaskRunner(std::size_t max_workers) : m_max_workers(max_workers) {}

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
        const bool has_task = m_wake.wait(guard, stop, [this] { return !m_queue.empty(); });
        --m_idle;
        if (!has_task)
            return;
        Task task = std::move(m_queue.front());
        m_queue.pop_front();
        guard.unlock();
        task(stop);
        guard.lock();
    }
}

} // namespace quillmark
