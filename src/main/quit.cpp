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
#include "storage/document_edit.hpp"

namespace quillmark {
namespace {

std::atomic<bool> quit_watchdog_armed{false};

// Set before the shell runs, read when the watchdog starts.
std::atomic<std::chrono::milliseconds::rep> watchdog_delay_ms{
    std::chrono::milliseconds(quit_watchdog_delay).count()};
// Set before the shell runs; 0: the page keeps its own deadline.
std::atomic<std::chrono::milliseconds::rep> save_deadline_ms{0};

void quit_watchdog() {
    std::this_thread::sleep_for(std::chrono::milliseconds(watchdog_delay_ms.load()));
    end_process(0);
}

// Stores the positive number of milliseconds in `variable` into `target`; unset leaves it.
std::expected<void, Error>
read_delay_override(const char *variable, std::atomic<std::chrono::milliseconds::rep> &target) {
    const char *value = std::getenv(variable);
    if (!value || !*value)
        return {};
    const std::string_view text = value;
    std::chrono::milliseconds::rep delay = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), delay);
    if (error != std::errc() || end != text.data() + text.size() || delay <= 0) {
        return reject(ErrorCode::InvalidArgs,
                      std::string(variable) + " must be a positive number of milliseconds");
    }
    target.store(delay);
    return {};
}

} // namespace

std::expected<void, Error> apply_quit_delay_overrides() {
    if constexpr (!build::test_hooks)
        return {};
    if (auto ok = read_delay_override("QUILLMARK_QUIT_WATCHDOG_MS", watchdog_delay_ms); !ok)
        return ok;
    return read_delay_override("QUILLMARK_QUIT_SAVE_DEADLINE_MS", save_deadline_ms);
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
    if (const auto deadline = save_deadline_ms.load(); deadline > 0)
        return Json{{"saveDeadlineMs", deadline}};
    return nullptr;
}

CommandResult quit_quillmark(const Args &, CallContext &ctx) {
    // The next start would fold what is left too; an older version reading the folder would not.
    if (auto folded = fold_edit_logs(); !folded)
        std::fprintf(stderr, "could not fold the edit log at quit: %s\n",
                     folded.error().message.c_str());
    ctx.app.shell.quit_after_reply(0);
    return nullptr;
}

} // namespace quillmark
