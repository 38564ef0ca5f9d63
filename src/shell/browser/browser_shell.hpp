// The browser backend: the app served on loopback HTTP to any browser.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

#include "shell/shell.hpp"

namespace quillmark {

struct BrowserShellOptions {
    std::uint16_t port = 0; // 0 picks a free port
    // Receives the address line once the server listens; empty prints it to standard output.
    std::function<void(std::string_view line)> announce;
    // Ends run() when requested (tests); the application never stops the shell this way.
    std::stop_token stop;
};

// On run(), listens on 127.0.0.1 only and prints
// "Quillmark listening on http://127.0.0.1:<port>/?token=<run token>" to standard output.
[[nodiscard]] std::unique_ptr<Shell> make_browser_shell(BrowserShellOptions options);

} // namespace quillmark
