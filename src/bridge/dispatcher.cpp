// The command dispatcher: one entry point for every call from every window.
#include "bridge/dispatcher.hpp"

#include <algorithm>
#include <cassert>
#include <exception>

namespace quillmark {

// The arguments of one call as the shell gave them and as the body reads them. Kept until the
// reply is out; a call of the sequence or the main thread then leaves them to the pool to free:
// taking a large document's tree apart costs about as much as building it, and neither the page
// nor the next command needs to wait for that.
struct Dispatcher::CallArguments {
    Json given;
    Args read;
};

Dispatcher::Dispatcher(std::span<const CommandSpec> table, AppContext &app, TaskRunner &tasks,
                       MainThreadQueue &main_thread)
    : m_table(table), m_app(app), m_tasks(tasks), m_main_thread(main_thread) {
    assert(std::ranges::is_sorted(table, {}, &CommandSpec::name) && "command table must be sorted");
    assert(std::ranges::all_of(table,
                               [](const CommandSpec &command) {
                                   return command.caller == Caller::AnyWindow ||
                                          !command.refusal.empty();
                               }) &&
           "a command limited to some windows needs the text it refuses the others with");
}

const CommandSpec *Dispatcher::find(std::string_view name) const {
    auto found = std::ranges::lower_bound(m_table, name, {}, &CommandSpec::name);
    if (found == m_table.end() || found->name != name)
        return nullptr;
    return &*found;
}

void Dispatcher::dispatch(std::string_view name, Json args, std::string window, ReplySink reply) {
    const CommandSpec *command = find(name);
    if (!command) {
        reply(reject(ErrorCode::NotFound, "command " + std::string(name) + " not found"));
        return;
    }
    if ((command->caller == Caller::MainWindowOnly && window != "main") ||
        (command->caller == Caller::AppPagesOnly && window == "charts")) {
        reply(reject(ErrorCode::Refused, std::string(command->refusal)));
        return;
    }
    if (!command->body) { // answered by the dispatcher itself (ai_dev_usage_enabled)
        reply(Json(false));
        return;
    }
    auto call = [this, command, args = std::move(args), window = std::move(window),
                 reply = std::move(reply)](std::stop_token stop) mutable {
        auto arguments = std::make_shared<CallArguments>(std::move(args));
        reply(run(*command, *arguments, std::move(window), stop));
        // An asynchronous call is on the pool already, which may be going away once it has
        // answered.
        if (command->mode != RunMode::Async)
            m_tasks.submit([spent = std::move(arguments)](std::stop_token) {});
    };
    switch (command->mode) {
    case RunMode::Async:
        m_tasks.submit(std::move(call));
        return;
    case RunMode::Sync:
        m_sequence.submit(std::move(call));
        return;
    case RunMode::MainThread:
        // Its turn comes after every command that arrived before it; the sequence waits until
        // the main thread has run it (or dropped it, when the shell is going away).
        m_sequence.submit([this, call = std::move(call)](std::stop_token) mutable {
            m_main_thread.post_to_main(
                [call = std::move(call), hold = m_sequence.hold()]() mutable { call({}); });
        });
        return;
    }
}

CommandResult Dispatcher::run(const CommandSpec &command, CallArguments &arguments,
                              std::string window, std::stop_token stop) {
    if (!arguments.given.is_object())
        arguments.given = Json::object();
    for (const ArgSpec &spec : command.args) {
        if (auto ok = read_argument(arguments.given, command, spec, arguments.read); !ok) {
            return std::unexpected(ok.error());
        }
    }
    CallContext ctx{m_app, std::move(window), stop};
    try {
        return command.body(arguments.read, ctx);
    } catch (const std::exception &error) {
        return reject(ErrorCode::Failed,
                      "command " + std::string(command.name) + " failed: " + error.what());
    } catch (...) {
        return reject(ErrorCode::Failed, "command " + std::string(command.name) + " failed");
    }
}

} // namespace quillmark
