// The application id a desktop launch goes by on the session bus: one running host per data
// folder, so a launch is handed over only to the host of its own folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::gtk {

// `app_id` itself for the usual data folder (`home`/.local/share/`app_id`), so the desktop's
// own launches keep the name the system knows; for any other data folder `app_id` and ".d" with
// 16 hexadecimal digits of the folder's SHA-256, so two folders never share a host. Without a
// data folder, `app_id`.
[[nodiscard]] std::string instance_app_id(std::string_view app_id,
                                          const std::optional<std::filesystem::path> &data_dir,
                                          const std::optional<std::filesystem::path> &home);

} // namespace quillmark::gtk
