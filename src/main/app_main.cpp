// Process start-up: builds the services, registers the hooks and runs the shell.
#include "main/app_main.hpp"

#include <cstdio>
#include <string>

#include "ai/ai_places.hpp"
#include "app_updates/package_install.hpp"
#include "app_updates/update_commands.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/settings.hpp"
#include "main/command_table.hpp"
#include "main/quit.hpp"
#include "main/window_events.hpp"
#include "platform/data_dir.hpp"
#include "platform/host_claim.hpp"
#include "platform/process_exit.hpp"
#include "shell/shell.hpp"
#include "storage/data_folders.hpp"
#include "storage/image_files.hpp"

namespace quillmark {
namespace {

[[noreturn]] void fail(const std::string &error) {
    std::fprintf(stderr, "error while running Quillmark Trading: %s\n", error.c_str());
    end_process(101);
}

// Start-up of the data folder: this host claims it for its whole life (a launch that finds it
// claimed hands over to its host and ends, or ends with the reason), then its folders are made
// and the leftovers of interrupted writes swept, which only the folder's one host may do.
std::expected<void, Error> open_data_folder(AppContext &app, std::unique_ptr<HostClaim> &claim) {
    if (!app.data_dir)
        return std::unexpected(app.data_dir.error());
    if (auto made = create_data_folder(*app.data_dir); !made)
        return made;
    auto claimed = claim_data_folder(*app.data_dir, [&app] {
        app.shell.post_to_main([&app] { focus_main_window(app.shell); });
        return app.shell.launch_note();
    });
    if (!claimed) {
        if (auto *refused = std::get_if<ClaimRefused>(&claimed.error()))
            return std::unexpected(refused->error);
        // In browser mode the running host's address, for a trader who closed its tab.
        const std::string &note = std::get<HandedOver>(claimed.error()).note;
        std::printf("Quillmark Trading is already running for this data folder; it was asked to "
                    "show its window.\n%s%s",
                    note.c_str(), note.empty() ? "" : "\n");
        std::fflush(stdout);
        end_process(0);
    }
    claim = std::move(*claimed);
    remove_interrupted_update(running_program().executable);
    return ensure_data_folders(app.data_dir);
}

} // namespace

void app_main(std::unique_ptr<Shell> shell) { app_main(std::move(shell), command_table()); }

void app_main(std::unique_ptr<Shell> shell, std::span<const CommandSpec> commands) {
    auto settings = load_settings();
    if (!settings)
        fail(settings.error().message);
    if (auto ok = apply_quit_delay_overrides(); !ok)
        fail(ok.error().message);

    AppContext app{*shell, *settings, resolve_app_data_dir()};
    TaskRunner tasks;
    Dispatcher dispatcher(commands, app, tasks, *shell);

    std::unique_ptr<HostClaim> claim;
    ShellHooks hooks{
        .setup = [&app, &claim] { return open_data_folder(app, claim); },
        .close_requested =
            [&app](std::string_view label) {
                return handle_window_close_request(app.shell, label);
            },
        .second_instance = [&app] { focus_main_window(app.shell); },
        .charts_url = app.settings.charts_url,
        .open_image =
            [&app](std::string_view relative) { return open_stored_image(app.data_dir, relative); },
        .window_gone = [&app](std::string_view label) { forget_ai_window(app.ai, label); },
    };
    auto ran = shell->run(dispatcher, std::move(hooks));
    if (!ran)
        fail(ran.error().message);
    // The event loop only ends by ending the process; returning means the shell gave up.
    fail("the event loop ended unexpectedly");
}

} // namespace quillmark
