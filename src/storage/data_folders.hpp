// The folders of the application-data folder that exist from start-up on.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quillmark {

// Creates data/profiles, screenshots, market_data/ticks and memory (with missing ancestors), in
// that order; the first failure stops and is answered with the system's error text.
[[nodiscard]] std::expected<void, std::string>
ensure_data_folders(const std::expected<std::filesystem::path, std::string> &data_dir);

} // namespace quillmark
