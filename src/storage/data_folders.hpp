// The folders of the application-data folder that exist from start-up on.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/error.hpp"

namespace quillmark {

// Creates the data folder and its missing ancestors, and makes the data folder private to the
// user (0700): one an older version left open to others is closed to them, and with it
// everything in it. The system's error text on failure.
[[nodiscard]] std::expected<void, Error> create_data_folder(const std::filesystem::path &data_dir);

// Creates the data folder (create_data_folder) and in it data/profiles, screenshots,
// market_data/ticks and memory (with missing ancestors, private too), in that order; the first
// failure stops and is answered with the system's error text. Then removes the temporary files
// ("*.tmp") that interrupted writes left anywhere in the data folder, except the partial tick
// imports of market_data/ticks, the backup staging folder with everything a killed backup
// run left in it, and what a killed import stored for a profile it never listed
// (remove_unlisted_imports); links are never followed. Only for the host that holds the data
// folder (claim_data_folder): no other writer is then alive to own a temporary file.
[[nodiscard]] std::expected<void, Error>
ensure_data_folders(const std::expected<std::filesystem::path, Error> &data_dir);

} // namespace quillmark
