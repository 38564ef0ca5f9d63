// The folders of the application-data folder that exist from start-up on.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quillmark {

// Creates the data folder (private to the user) and in it data/profiles, screenshots,
// market_data/ticks and memory (with missing ancestors, private too), in that order; the first
// failure stops and is answered with the system's error text. Then removes the temporary files
// ("*.tmp") that interrupted writes left anywhere in the data folder, except the partial tick
// imports of market_data/ticks; links are never followed.
[[nodiscard]] std::expected<void, std::string>
ensure_data_folders(const std::expected<std::filesystem::path, std::string> &data_dir);

} // namespace quillmark
