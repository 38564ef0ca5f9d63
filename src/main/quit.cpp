// The host half of quitting: the watchdog, hiding every window, and the two quit commands.
#include "main/quit.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include "shell/shell.hpp"

namespace quillmark {
namespace {

std::atomic<bool> quit_watchdog_armed{false};

constexpr auto quit_watchdog_delay = std::chrono::seconds(60);

void quit_watchdog() {
    std::this_thread::sleep_for(quit_watchdog_delay);
    end_process(0);
}

} // namespace

void end_process(int status) {
    std::fflush(nullptr);
    _exit(status);
}

bool quit_watchdog_is_armed() { return quit_watchdog_armed.load(); }

void start_quit_helper(Shell& shell) {
    bool expected = false;
    if (quit_watchdog_armed.compare_exchange_strong(expected, true)) {
        try {
            std::thread(quit_watchdog).detach();
        } catch (const std::system_error& error) {
            std::fprintf(stderr, "could not start the quit watchdog: %s\n", error.what());
            end_process(101);
        }
    }
    for (const std::string& label : shell.window_labels()) shell.hide_window(label);
}

CommandResult begin_quillmark_quit(const Args&, CallContext& ctx) {
    if (ctx.window != "main") {
        return std::unexpected(std::string("Only the main Quillmark window can begin quitting."));
    }
    start_quit_helper(ctx.app.shell);
    return nullptr;
}

CommandResult quit_quillmark(const Args&, CallContext& ctx) {
    if (ctx.window != "main") {
        return std::unexpected(
            std::string("Only the main Quillmark window can quit the application."));
    }
    ctx.app.shell.quit_after_reply(0);
    return nullptr;
}

} // namespace quillmark
