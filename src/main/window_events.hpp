// The window-event handler and the single-instance hook.
#pragma once

#include <string_view>

#include "shell/shell.hpp"

namespace quillmark {

// A close request of `main` is prevented and starts the quit: every window hides and the page
// receives "quillmark-native-quit-request". Any other window closes as usual.
[[nodiscard]] CloseDecision handle_window_close_request(Shell &shell, std::string_view label);

// Brings `main` back when a second launch hands over to this instance.
void focus_main_window(Shell &shell);

} // namespace quillmark
