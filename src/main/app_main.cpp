// Process start-up: builds the services, registers the hooks and runs the shell.
#include "main/app_main.hpp"

#include <cstdio>
#include <string>

#include "bridge/dispatcher.hpp"
#include "bridge/settings.hpp"
#include "main/command_table.hpp"
#include "main/quit.hpp"
#include "main/window_events.hpp"
#include "platform/data_dir.hpp"
#include "platform/process_exit.hpp"
#include "shell/shell.hpp"
#include "storage/data_folders.hpp"

namespace quillmark {
namespace {

[[noreturn]] void fail(const std::string &error) {
    std::fprintf(stderr, "error while running Quillmark Trading: %s\n", error.c_str());
    end_process(101);
}

} // namespace

void app_main(std::unique_ptr<Shell> shell) { app_main(std::move(shell), command_table()); }

void app_main(std::unique_ptr<Shell> shell, std::span<const CommandSpec> commands) {
    auto settings = load_settings();
    if (!settings)
        fail(settings.error());
    if (auto ok = apply_quit_delay_overrides(); !ok)
        fail(ok.error());

    AppContext app{*shell, *settings, resolve_app_data_dir()};
    TaskRunner tasks;
    Dispatcher dispatcher(commands, app, tasks, *shell);

    ShellHooks hooks{
        .setup = [&app] { return ensure_data_folders(app.data_dir); },
        .close_requested =
            [&app](std::string_view label) {
                return handle_window_close_request(app.shell, label);
            },
        .second_instance = [&app] { focus_main_window(app.shell); },
    };
    auto ran = shell->run(dispatcher, std::move(hooks));
    if (!ran)
        fail(ran.error());
    // The event loop only ends by ending the process; returning means the shell gave up.
    fail("the event loop ended unexpectedly");
}

} // namespace quillmark
