// The browser backend: the app served on loopback HTTP to any browser.
#pragma once

#include <cstdint>
#include <memory>

#include "shell/shell.hpp"

namespace quillmark {

struct BrowserShellOptions {
    std::uint16_t port = 0; // 0 picks a free port
};

// On run(), listens on 127.0.0.1 only and prints
// "Quillmark listening on http://127.0.0.1:<port>/?token=<run token>" to standard output.
[[nodiscard]] std::unique_ptr<Shell> make_browser_shell(BrowserShellOptions options);

} // namespace quillmark
