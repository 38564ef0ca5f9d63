// The command dispatcher: one entry point for every call from every window.
#include "bridge/dispatcher.hpp"

#include <algorithm>
#include <exception>

namespace quillmark {

Dispatcher::Dispatcher(std::span<const CommandSpec> table, AppContext &app, TaskRunner &tasks)
    : m_table(table), m_app(app), m_tasks(tasks) {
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

void Dispatcher::dispatch(std::string_view name, std::string args_text, std::string window,
                          ReplySink reply) {
    const CommandSpec *command = find(name);
    if (!command) {
        reply(reject(ErrorCode::NotFound, "command " + std::string(name) + " not found"));
        return;
    }
    if (command->caller == Caller::MainWindowOnly && window != "main") {
        reply(reject(ErrorCode::Refused, std::string(command->refusal)));
        return;
    }
    if (!command->body) { // answered by the dispatcher itself (ai_dev_usage_enabled)
        reply(Json(false));
        return;
    }
    if (command->mode == RunMode::Sync) {
        reply(run(*command, args_text, std::move(window), {}));
        return;
    }
    m_tasks.submit([this, command, args_text = std::move(args_text), window = std::move(window),
                    reply = std::move(reply)](std::stop_token stop) mutable {
        reply(run(*command, args_text, std::move(window), stop));
    });
}

CommandResult Dispatcher::run(const CommandSpec &command, std::string_view args_text,
                              std::string window, std::stop_token stop) {
    // Arguments that are missing or not an object count as an object with no members.
    Json args = Json::object();
    if (!args_text.empty()) {
        auto parsed = parse_json_limited(args_text);
        if (!parsed) {
            return reject(ErrorCode::InvalidArgs, "invalid args for command `" +
                                                      std::string(command.name) +
                                                      "`: " + parsed.error());
        }
        if (parsed->is_object())
            args = std::move(*parsed);
    }
    Args read;
    for (const ArgSpec &spec : command.args) {
        if (auto ok = read_argument(args, command, spec, read); !ok) {
            return std::unexpected(ok.error());
        }
    }
    CallContext ctx{m_app, std::move(window), stop};
    try {
        return command.body(read, ctx);
    } catch (const std::exception &error) {
        return std::unexpected("command " + std::string(command.name) + " failed: " + error.what());
    } catch (...) {
        return std::unexpected("command " + std::string(command.name) + " failed");
    }
}

} // namespace quillmark
