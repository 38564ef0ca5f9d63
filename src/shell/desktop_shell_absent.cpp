// Stand-in for builds without the desktop toolkit: the browser backend is the only one.
#include "shell/desktop_shell.hpp"

namespace quillmark {

std::expected<std::unique_ptr<Shell>, std::string> make_desktop_shell(int &, char **&) {
    return std::unexpected(std::string("this build has no desktop windows; run with --browser"));
}

} // namespace quillmark
