// Entry point: picks the shell backend from the command line and hands over to app_main.
#include <charconv>
#include <cstdio>
#include <string_view>

#include <malloc.h>

#include "main/app_main.hpp"
#include "platform/process_exit.hpp"
#include "shell/browser/browser_shell.hpp"
#include "shell/desktop_shell.hpp"

namespace {

[[noreturn]] void usage_error(const char *message) {
    std::fprintf(stderr, "error while running Quillmark Trading: %s\n", message);
    quillmark::end_process(101);
}

} // namespace

int main(int argc, char **argv) {
    // Commands run on several worker threads, and the C library gives each thread an arena of
    // its own that keeps the memory of the last large document it held: two arenas shared by all
    // keep the host's resident size flat over repeated whole saves of a large profile.
    mallopt(M_ARENA_MAX, 2);
    bool browser = false;
    quillmark::BrowserShellOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--browser") {
            browser = true;
        } else if (arg == "--port" && i + 1 < argc) {
            std::string_view value = argv[++i];
            auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), options.port);
            if (error != std::errc() || end != value.data() + value.size())
                usage_error("invalid --port");
        }
    }

    if (browser)
        quillmark::app_main(quillmark::make_browser_shell(options));
    auto desktop = quillmark::make_desktop_shell(argc, argv);
    if (!desktop)
        usage_error(desktop.error().c_str());
    quillmark::app_main(std::move(*desktop));
}
