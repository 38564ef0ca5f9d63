// Where the application keeps its data on this system.
#include "platform/data_dir.hpp"

#include <cstdlib>

#include "build_settings.hpp"

namespace quillmark {

// Builds the path from environment variables alone, without creating or checking the folder; an
// empty or relative value counts as unset.
std::expected<std::filesystem::path, Error> resolve_app_data_dir() {
    std::filesystem::path base;
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char *home = std::getenv("HOME"); home && *home && home[0] == '/') {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return reject(ErrorCode::NotFound, "Could not resolve app data directory");
    }
    // An app_id starting with a slash would replace base instead of extending it.
    return base / std::string(build::app_id);
}

} // namespace quillmark
