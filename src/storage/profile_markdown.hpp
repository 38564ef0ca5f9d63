// The trader-profile Markdown document of each profile, kept as a plain file for any editor.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "bridge/command.hpp"
#include "storage/json_store.hpp"

namespace quillmark {

// memory/<sanitised profile id>/trader-profile.md under the application-data folder.
[[nodiscard]] std::expected<std::filesystem::path, Error>
profile_markdown_path(const DataDir &dir, std::string_view profile_id);

// `profileId`: {content, modifiedSeconds} or null when there is no document; any failure but a
// missing file answers "Could not read the saved journal Markdown.".
[[nodiscard]] CommandResult read_profile_markdown(const Args &args, CallContext &ctx);

// `profileId`, `content`: writes the text unchanged (temporary sibling, flush, rename over the
// old file, flush of the folder) and answers the file's full path.
[[nodiscard]] CommandResult write_profile_markdown(const Args &args, CallContext &ctx);

// `profileId`: removes the profile's memory folder with everything in it; missing is success.
[[nodiscard]] CommandResult delete_profile_markdown(const Args &args, CallContext &ctx);

} // namespace quillmark
