// Keeps one worker of a pool busy until released, so a test can see what its code does when no
// worker is free.
#pragma once

#include <future>

#include "bridge/task_runner.hpp"

namespace quillmark::testing_support {

class HeldWorker {
public:
    // Returns once a worker of `pool` is held.
    explicit HeldWorker(TaskRunner &pool) {
        std::promise<void> held;
        // Its own copy of `m_released`: the worker may still be leaving wait() once this is gone.
        pool.submit([&held, released = m_released](std::stop_token) {
            held.set_value();
            released.wait();
        });
        held.get_future().wait();
    }
    ~HeldWorker() { release(); }
    HeldWorker(const HeldWorker &) = delete;
    HeldWorker &operator=(const HeldWorker &) = delete;

    void release() {
        if (!m_done) {
            m_done = true;
            m_release.set_value();
        }
    }

private:
    std::promise<void> m_release;
    std::shared_future<void> m_released = m_release.get_future().share();
    bool m_done = false;
};

} // namespace quillmark::testing_support
