// The browser backend's main thread: posted tasks run one at a time, in the order posted.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quillmark {

class MainLoop {
public:
    // Safe from any thread; tasks posted after stop() never run.
    void post(std::function<void()> task);

    // Runs tasks on the calling thread until stop(); `tick` runs between tasks about every
    // `period`, for housekeeping that has no event of its own to wait for.
    void run(const std::function<void()> &tick, std::chrono::milliseconds period);

    // Ends run() after the task that is running now. Safe from any thread.
    void stop();

    // Whether the calling thread is the one inside run().
    [[nodiscard]] bool runs_here() const;

private:
    std::mutex m_lock; // guards the two members below
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::atomic<std::thread::id> m_thread;
};

} // namespace quillmark
