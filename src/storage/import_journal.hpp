// The journal of backup imports in flight: one marker per new profile whose files are being
// written, so the next start can remove what a killed import stored for a profile it never listed.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "bridge/command.hpp"
#include "storage/json_store.hpp"

namespace quillmark {

// The folder of the markers beneath the data folder, and the ending of a marker's name: a marker
// is backup-journal/<profile id>.importing, its name the new profile's sanitised id.
inline constexpr std::string_view import_journal_folder = "backup-journal";
inline constexpr std::string_view import_marker_extension = ".importing";

// Records that the profile `profile_id` (sanitised as every profile path is) is being imported:
// the marker is written and flushed before the caller stores any file of that profile.
[[nodiscard]] std::expected<void, CommandError> note_profile_import(const DataDir &dir,
                                                                    std::string_view profile_id);

// Removes the markers of the profiles the stored global document lists; nothing else. A global
// document that cannot be read as a profile list keeps every marker.
void forget_listed_imports(const DataDir &dir);

// The start's rule, only for the host that holds the data folder: for every marker whose name is
// a whole identifier, when the stored global document reads as a profile list (data/global.json
// parses, is an object, its `profiles` a list of objects each with a text `id`) that does not
// list the marker's id (no listed id, nor `activeProfileId`, sanitises to it), removes
// screenshots/<id>/ and data/profiles/<id>.json, then the marker; a listed id loses only its
// marker. A global document that is missing, unreadable or of another form removes nothing and
// keeps every marker for a later start; a marker of another name is left alone.
void remove_unlisted_imports(const std::filesystem::path &data_dir);

} // namespace quillmark
