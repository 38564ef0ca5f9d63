// patch_json: path edits applied to a stored flat document in one locked step.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "bridge/command.hpp"
#include "storage/path_edit.hpp"

namespace quillmark {

inline constexpr std::string_view patch_profile_refused_text =
    "Profile documents cannot be patched; save them with write_json, which checks that nobody "
    "else changed them.";
inline constexpr std::string_view patch_chart_preferences_refused_text =
    "The chart preferences are changed with patch_chart_preferences, which keeps their revision.";
inline constexpr std::string_view invalid_document_path_text =
    "Invalid document path: a path holds 1 to 16 member names, none of them __proto__, "
    "constructor or prototype.";
inline constexpr std::string_view damaged_document_text =
    "The saved document cannot be used, so it was kept unchanged";

// Reads the document at `document` beneath the data folder `root` (missing or null: an empty
// object), checks every path, applies the edits in order and writes the result atomically when
// there were any. Answers the document as stored. A stored document that cannot be read as a JSON
// object answers damaged_document_text with the reason and is left as it is. The caller holds
// StoreLocks::write.
[[nodiscard]] CommandResult patch_document_file(const std::filesystem::path &root,
                                                const std::filesystem::path &document,
                                                std::span<const PathEdit> edits);

// patch_json: `key` (text; a flat key or "global", never a profile nor the chart preferences),
// `updates` (records of PathEdit). Holds StoreLocks::write throughout, so no other store write
// lands in between.
[[nodiscard]] CommandResult patch_json(const Args &args, CallContext &ctx);

} // namespace quillmark
