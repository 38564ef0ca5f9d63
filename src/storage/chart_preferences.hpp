// The shared chart-preferences document: path edits applied in place, and the file they land in.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/command.hpp"
#include "bridge/json.hpp"
#include "storage/path_edit.hpp"

namespace quillmark {

// The store key of the document; its file is formed like every other flat key's.
inline constexpr std::string_view chart_preferences_key = "quillmark_chart_preferences_v1";

inline constexpr std::string_view invalid_chart_path_text = "Invalid shared chart setting path.";
inline constexpr std::string_view invalid_chart_document_text =
    "Shared chart settings are invalid. The saved file was kept for recovery.";

// Whether a patch merges one profile's older settings: such edits never overwrite a shared
// appearance or default that the document already holds.
enum class MergeMode { Overwrite, KeepExisting };

// What to do with a stored file that cannot be used (unreadable JSON or not an object).
enum class DamagedFile { Report, SetAsideAndStartFresh };

// Checks every path first (is_safe_edit_path, first segment one of the five top-level sections),
// then applies the edits in order. On a bad path the document is left untouched and the error is
// invalid_chart_path_text.
[[nodiscard]] std::expected<void, Error>
apply_chart_preference_updates(Json &document, std::span<const PathEdit> updates, MergeMode mode);

// Raises `revision` by one; a value that is not an unsigned integer restarts at 1, and the
// largest unsigned 64-bit value stays where it is.
void raise_revision(Json &document);

struct ChartPreferencePatch {
    std::span<const PathEdit> updates;
    const Json &seed;                        // null, or the document to create when none exists
    std::optional<std::string> migration_id; // the profile whose older settings are merged
    DamagedFile damaged = DamagedFile::Report;
};

// Reads the document at `document` beneath the data folder `root` (or creates it from the seed
// or the default), applies the patch and writes it atomically beside a "json.tmp" sibling when
// anything changed. The caller holds the store-write lock. A failure leaves the file as it was.
[[nodiscard]] CommandResult patch_chart_preferences_file(const std::filesystem::path &root,
                                                         const std::filesystem::path &document,
                                                         const ChartPreferencePatch &patch);

} // namespace quillmark
