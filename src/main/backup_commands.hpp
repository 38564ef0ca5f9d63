// The commands of backup export and import: the host writes and reads the large file, the page
// sends the profiles' keys and plans the new profiles.
#pragma once

#include "bridge/command.hpp"

namespace quillmark {

// The event an export sends to the calling window before it reads each profile's document and
// then its screenshots: {runId, index (from 1), count, name, step ("profile", "screenshots")}.
inline constexpr std::string_view backup_progress_event = "backup-progress";

// `runId`, `backup` (the file's members in order, `profiles` the entries to export): writes the
// backup file into the staging folder; answers {bytes}. The file waits for save_backup_export or
// offer_backup_export; end_backup_run cancels the export.
[[nodiscard]] CommandResult export_backup(const Args &args, CallContext &ctx);

// `runId`, `handle` (a save dialog's handle of the calling window; null drops the file): moves
// the staged export to the chosen file.
[[nodiscard]] CommandResult save_backup_export(const Args &args, CallContext &ctx);

// `runId`, `name`: the staged export handed to the shell as a one-use download named `name`;
// answers {url} for a page in a browser to open (the bytes never pass through the page). The
// staged file leaves the folder at once; the download holds it open until it is fetched.
[[nodiscard]] CommandResult offer_backup_export(const Args &args, CallContext &ctx);

// `runId` and the request's bytes (the backup file): reads it with every embedded trade image
// staged as a file; answers {data, images}, `data` holding staged image references.
[[nodiscard]] CommandResult read_backup_import(const Args &args, CallContext &ctx);

// `runId`, `profileId`, `trades` (one new profile's trades as the page planned them): stores
// their images as the profile's image files; answers the trades with their file references.
[[nodiscard]] CommandResult store_backup_images(const Args &args, CallContext &ctx);

// `runId`: stops the export or import of that run if it is still going and removes everything
// it staged. Answers null.
[[nodiscard]] CommandResult end_backup_run(const Args &args, CallContext &ctx);

} // namespace quillmark
