// The window-event handler and the single-instance hook.
#include "main/window_events.hpp"

#include "main/quit.hpp"

namespace quillmark {

CloseDecision handle_window_close_request(Shell &shell, std::string_view label) {
    if (label != "main")
        return CloseDecision::Allow;
    start_quit_helper(shell);
    shell.emit("quillmark-native-quit-request", nullptr);
    return CloseDecision::Prevent;
}

// Each step is tried even when one fails.
void focus_main_window(Shell &shell) {
    if (!shell.has_window("main"))
        return;
    shell.unminimize_window("main");
    shell.show_window("main");
    shell.focus_window("main");
}

} // namespace quillmark
