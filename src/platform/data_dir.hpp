// Where the application keeps its data on this system.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/error.hpp"

namespace quillmark {

// $XDG_DATA_HOME/<app id>, or ~/.local/share/<app id> when XDG_DATA_HOME is unset or relative.
// Fails with "Could not resolve app data directory" when neither can be formed.
[[nodiscard]] std::expected<std::filesystem::path, Error> resolve_app_data_dir();

} // namespace quillmark
