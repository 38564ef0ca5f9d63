// A command's arguments as the dispatcher reads them: the arguments of the call as a shell parsed
// them, each checked against its kind, records read by their readers. The input is
// "<command>\n<args JSON>" (text that does not parse is dropped: the shells refuse it);
// the commands are the product's own, with their own argument lists, but a body that only
// reads every argument back through the accessors a real body uses.
#include <cstddef>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "bridge/settings.hpp"
#include "fuzz_input.hpp"
#include "main/command_table.hpp"
#include "support/command_call.hpp"

namespace quillmark::fuzz_targets::command_args {

namespace {

const CommandSpec *called = nullptr; // the command whose body runs, set by the dispatch below

CommandResult read_back(const Args &args, CallContext &) {
    for (const ArgSpec &spec : called->args) {
        switch (spec.kind) {
        case ArgKind::Text:
            (void)args.text(spec.name);
            break;
        case ArgKind::OptionalText:
            (void)args.optional_text(spec.name);
            break;
        case ArgKind::Integer:
            (void)args.integer(spec.name);
            break;
        case ArgKind::Value:
        case ArgKind::OptionalValue:
            (void)args.value(spec.name);
            break;
        case ArgKind::OptionalBool:
            (void)args.optional_bool(spec.name);
            break;
        case ArgKind::Records:
            break; // the reader already built the typed records
        }
    }
    return Json(nullptr);
}

// The product's table with every body replaced by read_back, all run on the calling thread.
const std::vector<CommandSpec> &reading_table() {
    static const std::vector<CommandSpec> table = [] {
        std::vector<CommandSpec> out;
        for (const CommandSpec &command : command_table())
            out.push_back(
                {command.name, RunMode::Sync, command.args, command.body ? read_back : nullptr});
        return out;
    }();
    return table;
}

} // namespace

int run(const std::uint8_t *data, std::size_t size) {
    static testing_support::NullShell shell;
    static Settings settings;
    static AppContext app{shell, settings, std::filesystem::path("/nonexistent")};
    static TaskRunner tasks(1);
    static Dispatcher dispatcher(reading_table(), app, tasks, app.shell);

    const std::string_view input = fuzzing::as_text(data, size);
    const auto newline = input.find('\n');
    const std::string_view name = input.substr(0, newline);
    const std::string_view args =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    called = nullptr;
    for (const CommandSpec &command : reading_table()) {
        if (command.name == name)
            called = &command;
    }
    std::expected<Json, Error> parsed = Json();
    if (!args.empty())
        parsed = parse_json_limited(args);
    if (!parsed)
        return 0;
    std::promise<CommandResult> reply;
    dispatcher.dispatch(name, std::move(*parsed), "main",
                        [&](CommandResult result) { reply.set_value(std::move(result)); });
    // Only a known command's body answers a value; its argument errors name the command.
    if (reply.get_future().get() && !called)
        fuzzing::property_broken();
    return 0;
}

} // namespace quillmark::fuzz_targets::command_args
