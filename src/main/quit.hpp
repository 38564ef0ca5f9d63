// The host half of quitting: the watchdog, hiding every window, and the two quit commands.
#pragma once

#include "bridge/command.hpp"

namespace quillmark {

class Shell;

// Ends the process at once with `status`, without running static destructors (they would race
// the UI thread and workers still using them). Standard streams are flushed first.
[[noreturn]] void end_process(int status);

// Arms the 60 s watchdog on the first call of the process, then hides every window.
void start_quit_helper(Shell& shell);

// Whether the watchdog has been armed in this process.
[[nodiscard]] bool quit_watchdog_is_armed();

CommandResult begin_quillmark_quit(const Args& args, CallContext& ctx);
// Answers its caller, then ends the process with status 0.
CommandResult quit_quillmark(const Args& args, CallContext& ctx);

} // namespace quillmark
