// The host half of quitting: the watchdog, hiding every window, and the two quit commands.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "bridge/command.hpp"

namespace quillmark {

class Shell;

// How long a quit may take before the watchdog ends the process.
inline constexpr std::chrono::seconds quit_watchdog_delay{60};

// Test builds only, once at start-up: QUILLMARK_QUIT_WATCHDOG_MS, when set, replaces the
// watchdog's delay, so the desktop tests need not wait a minute. Release builds never read it.
[[nodiscard]] std::expected<void, std::string> apply_quit_watchdog_override();

// Arms the watchdog on the first call of the process, then hides every window.
void start_quit_helper(Shell &shell);

// Both are for the main window only; the command table refuses other callers.
CommandResult begin_quillmark_quit(const Args &args, CallContext &ctx);
// Answers its caller, then ends the process with status 0.
CommandResult quit_quillmark(const Args &args, CallContext &ctx);

} // namespace quillmark
