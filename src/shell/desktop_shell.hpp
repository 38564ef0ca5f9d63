// The desktop backend: real windows. Built only where its toolkit is available.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "shell/shell.hpp"

namespace quillmark {

// Creates the desktop shell, or answers why it cannot run here (no display, not built).
[[nodiscard]] std::expected<std::unique_ptr<Shell>, Error> make_desktop_shell(int &argc,
                                                                              char **&argv);

} // namespace quillmark
