// The one service the bridge needs of a shell: running a task on the main thread.
#pragma once

#include <functional>

namespace quillmark {

class MainThreadQueue {
public:
    virtual ~MainThreadQueue() = default;

    // Queues `task` to run on the main thread. Safe from any thread.
    virtual void post_to_main(std::function<void()> task) = 0;
};

} // namespace quillmark
