// The host half of quitting: the watchdog, hiding every window, and the two quit commands.
#include "main/quit.hpp"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "build_settings.hpp"
#include "platform/process_exit.hpp"
#include "shell/shell.hpp"

namespace quillmark {
namespace {

std::atomic<bool> quit_watchdog_armed{false};

// Set before the shell runs, read when the watchdog starts.
std::atomic<std::chrono::milliseconds::rep> watchdog_delay_ms{
    std::chrono::milliseconds(quit_watchdog_delay).count()};

void quit_watchdog() {
    std::this_thread::sleep_for(std::chrono::milliseconds(watchdog_delay_ms.load()));
    end_process(0);
}

} // namespace

std::expected<void, std::string> apply_quit_watchdog_override() {
    if constexpr (!build::test_hooks)
        return {};
    const char *value = std::getenv("QUILLMARK_QUIT_WATCHDOG_MS");
    if (!value || !*value)
        return {};
    const std::string_view text = value;
    std::chrono::milliseconds::rep delay = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), delay);
    if (error != std::errc() || end != text.data() + text.size() || delay <= 0) {
        return std::unexpected(
            std::string("QUILLMARK_QUIT_WATCHDOG_MS must be a positive number of milliseconds"));
    }
    watchdog_delay_ms.store(delay);
    return {};
}

void start_quit_helper(Shell &shell) {
    bool expected = false;
    if (quit_watchdog_armed.compare_exchange_strong(expected, true)) {
        try {
            std::thread(quit_watchdog).detach();
        } catch (const std::system_error &error) {
            std::fprintf(stderr, "could not start the quit watchdog: %s\n", error.what());
            end_process(101);
        }
    }
    for (const std::string &label : shell.window_labels())
        shell.hide_window(label);
}

CommandResult begin_quillmark_quit(const Args &, CallContext &ctx) {
    start_quit_helper(ctx.app.shell);
    return nullptr;
}

CommandResult quit_quillmark(const Args &, CallContext &ctx) {
    ctx.app.shell.quit_after_reply(0);
    return nullptr;
}

} // namespace quillmark
