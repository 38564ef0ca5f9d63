// Stand-in for builds without the desktop toolkit: the browser backend is the only one.
#include "shell/desktop_shell.hpp"

namespace quillmark {

std::expected<std::unique_ptr<Shell>, Error> make_desktop_shell(int &, char **&) {
    return reject(ErrorCode::Refused, "this build has no desktop windows; run with --browser");
}

} // namespace quillmark
