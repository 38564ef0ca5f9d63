// Running a piece of a command body on the main thread, where every window call happens.
#pragma once

#include <future>
#include <memory>

#include "shell/shell.hpp"

namespace quillmark {

// Runs `task` on the main thread and answers what it answered. A task the shell drops (it is
// going away) breaks the promise, which the dispatcher answers as the command's failure.
template <typename Task> auto on_main(Shell &shell, Task task) -> decltype(task()) {
    using Result = decltype(task());
    auto promise = std::make_shared<std::promise<Result>>();
    auto answer = promise->get_future();
    shell.post_to_main([promise, task = std::move(task)]() mutable { promise->set_value(task()); });
    return answer.get();
}

} // namespace quillmark
