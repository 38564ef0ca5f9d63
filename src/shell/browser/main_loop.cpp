// The browser backend's main thread: posted tasks run one at a time, in the order posted.
#include "shell/browser/main_loop.hpp"

namespace quillmark {

// A task that arrives after stop() is destroyed unrun, and the caller is not told.
void MainLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(m_lock);
        if (m_stopping)
            return;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void MainLoop::run(const std::function<void()> &tick, std::chrono::milliseconds period) {
    m_thread = std::this_thread::get_id();
    auto next_tick = std::chrono::steady_clock::now() + period;
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_lock);
            // Wakes for a stop, a task or the tick's time. On a timeout the queue may be empty, so
            // `task` stays empty and the call below is skipped.
            m_wake.wait_until(lock, next_tick, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_stopping)
                return;
            if (!m_tasks.empty()) {
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
        }
        // Runs with the lock released, so a task may itself call post() or stop().
        if (task)
            task();
        if (std::chrono::steady_clock::now() >= next_tick) {
            tick();
            // Counted from the end of the tick, so a long task delays later ticks instead of
            // causing a burst of them.
            next_tick = std::chrono::steady_clock::now() + period;
        }
    }
}

bool MainLoop::runs_here() const { return m_thread.load() == std::this_thread::get_id(); }

void MainLoop::stop() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        m_tasks.clear();
    }
    m_wake.notify_all();
}

} // namespace quillmark
