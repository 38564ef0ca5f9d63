// Entry point: reads the command line, picks the shell backend and hands over to app_main.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include <malloc.h>

#include "build_settings.hpp"
#include "main/app_main.hpp"
#include "platform/process_exit.hpp"
#include "shell/browser/browser_shell.hpp"
#include "shell/desktop_shell.hpp"

namespace {

constexpr std::string_view usage = R"(Usage: quillmark [--browser [--port PORT]]

Opens the trading journal in its own window. Its data lives in the folder @ID@ under
$XDG_DATA_HOME (~/.local/share by default); a second start on the same folder brings the
running one forward instead.

  --browser    serve the journal on 127.0.0.1 only and print the address to open in a
               browser on this computer (where there is no display); started again, it
               prints the running one's address
  --port PORT  the port --browser listens on (0, the default, picks a free one)
  --help       print this text and end
  --version    print the version and end
)";

// Ends with status 2, the usual answer to a command line the program does not understand.
[[noreturn]] void usage_error(const std::string &message) {
    std::fprintf(stderr, "quillmark: %s\nTry 'quillmark --help' for the options.\n",
                 message.c_str());
    quillmark::end_process(2);
}

[[noreturn]] void print_and_end(const std::string &text) {
    std::fputs(text.c_str(), stdout);
    quillmark::end_process(0);
}

std::string usage_text() {
    std::string text(usage);
    text.replace(text.find("@ID@"), 4, quillmark::build::app_id);
    return text;
}

struct CommandLine {
    bool browser = false;
    quillmark::BrowserShellOptions options;
};

// Every argument is one of the options above, or the start ends before anything is opened.
CommandLine read_command_line(int argc, char **argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            print_and_end(usage_text());
        } else if (arg == "--version") {
            print_and_end(std::string(quillmark::build::product_name) + " " +
                          std::string(quillmark::build::product_version) + "\n");
        } else if (arg == "--browser") {
            line.browser = true;
        } else if (arg == "--port") {
            if (i + 1 == argc)
                usage_error("--port needs a port number");
            const std::string_view value = argv[++i];
            auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), line.options.port);
            if (error != std::errc() || end != value.data() + value.size())
                usage_error("--port needs a port number from 0 to 65535, not '" +
                            std::string(value) + "'");
        } else {
            usage_error("unknown argument '" + std::string(arg) + "'");
        }
    }
    return line;
}

} // namespace

int main(int argc, char **argv) {
    // Commands run on several worker threads, and the C library gives each thread an arena of
    // its own that keeps the memory of the last large document it held: two arenas shared by all
    // keep the host's resident size flat over repeated whole saves of a large profile.
    mallopt(M_ARENA_MAX, 2);
    const CommandLine line = read_command_line(argc, argv);
    if (line.browser)
        quillmark::app_main(quillmark::make_browser_shell(line.options));
    auto desktop = quillmark::make_desktop_shell(argc, argv);
    if (!desktop) {
        std::fprintf(stderr, "error while running Quillmark Trading: %s\n",
                     desktop.error().message.c_str());
        quillmark::end_process(101);
    }
    quillmark::app_main(std::move(*desktop));
}
