// The one entry point for commands from the pages: find, read arguments, run, reply.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/command.hpp"
#include "bridge/main_thread_queue.hpp"
#include "bridge/task_runner.hpp"

namespace quillmark {

// Delivers one reply to the window that made the call. Safe to call from any thread; the
// shell drops the reply when that window no longer exists.
using ReplySink = std::function<void(CommandResult)>;

// Reads one argument of `command` from `args` (an object) into `out`, moving the member out of
// `args`; the error is the full rejection text ("invalid args `x` for command `y`: reason").
[[nodiscard]] std::expected<void, CommandError>
read_argument(Json &args, const CommandSpec &command, const ArgSpec &spec, Args &out);

class Dispatcher {
public:
    // `table` must be sorted by name; see command_table.hpp. `main_thread` runs the MainThread
    // commands (the shell of `app`).
    Dispatcher(std::span<const CommandSpec> table, AppContext &app, TaskRunner &tasks,
               MainThreadQueue &main_thread);

    // Called on the main thread for every command from any window, with the arguments as the
    // shell parsed them (anything but an object counts as an object with no members); they are
    // moved into the body's Args, never copied; those of a Sync or MainThread command are freed
    // on `tasks` once the reply is out.
    // Returns at once: the reply comes from a worker, or from the main thread for MainThread
    // commands (see RunMode). A refused call (unknown command, wrong window) is answered before
    // this returns.
    void dispatch(std::string_view name, Json args, std::string window, ReplySink reply);

private:
    struct CallArguments;

    [[nodiscard]] const CommandSpec *find(std::string_view name) const;
    [[nodiscard]] CommandResult run(const CommandSpec &command, CallArguments &arguments,
                                    std::string window, std::stop_token stop);

    std::span<const CommandSpec> m_table;
    AppContext &m_app;
    TaskRunner &m_tasks;
    MainThreadQueue &m_main_thread;
    TaskSequence m_sequence; // last: its worker stops before the members it uses go
};

} // namespace quillmark
