// Removing one file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quillmark {

// Removes the file at `path`; a missing file (or missing folder on the way) is success. Never
// removes a folder: one standing at `path` answers the system's error text.
[[nodiscard]] std::expected<void, std::string>
remove_file_if_present(const std::filesystem::path &path);

} // namespace quillmark
