// The host half of quitting: the watchdog, hiding every window, and the two quit commands.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "bridge/command.hpp"

#include "platform/error.hpp"

namespace quillmark {

class Shell;

// How long a quit may take before the watchdog ends the process.
inline constexpr std::chrono::seconds quit_watchdog_delay{60};

// Test builds only, once at start-up, so that the tests of a stuck quit need not wait a minute:
// QUILLMARK_QUIT_WATCHDOG_MS, when set, replaces the watchdog's delay, and
// QUILLMARK_QUIT_SAVE_DEADLINE_MS the page's 20 s wait for each save of a quit (handed to the
// page in the reply of begin_quillmark_quit). Release builds never read them.
[[nodiscard]] std::expected<void, Error> apply_quit_delay_overrides();

// Arms the watchdog on the first call of the process, then hides every window.
void start_quit_helper(Shell &shell);

// Both are for the main window only; the command table refuses other callers.
// Answers null, or {saveDeadlineMs} when a test build's start-up set that override.
CommandResult begin_quillmark_quit(const Args &args, CallContext &ctx);
// Answers its caller, then ends the process with status 0.
CommandResult quit_quillmark(const Args &args, CallContext &ctx);

} // namespace quillmark
