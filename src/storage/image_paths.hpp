// Where trade images live and how a relative image path is confined to the screenshots folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "storage/json_store.hpp"

#include "platform/error.hpp"

namespace quillmark {

// The characters ASCII letters, digits, "-", "_" and "." of `name`; every run of dots becomes
// one dot, dots at either end are removed; "unnamed" when nothing is left.
[[nodiscard]] std::string sanitize_path_segment(std::string_view name);

// `relative` split at "/" (a backslash is an ordinary, dropped character); every segment but the
// last sanitised as an identifier, the last with sanitize_path_segment; segments of which nothing
// is kept dropped (a segment "unnamed" itself is kept: saved images of such ids live there). Fails
// with "Invalid image path" when no segment is left. The result can never leave `root`.
[[nodiscard]] std::expected<std::filesystem::path, Error>
sanitize_relative_path(const std::filesystem::path &root, std::string_view relative);

// The screenshots folder under the application-data folder.
[[nodiscard]] std::expected<std::filesystem::path, Error> screenshots_dir(const DataDir &dir);

// sanitize_relative_path under the screenshots folder.
[[nodiscard]] std::expected<std::filesystem::path, Error> image_path(const DataDir &dir,
                                                                     std::string_view relative);

} // namespace quillmark
