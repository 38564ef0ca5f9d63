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

// `runId`: an upload address for the backup file to import, for a page in a browser; answers
// {url}. The page sends the file's bytes there; they are read as they arrive, every embedded trade
// image staged as a file, and the upload answers {data, images}, `data` holding staged image
// references. An upload that fails or stops half-way leaves nothing staged.
[[nodiscard]] CommandResult offer_backup_import(const Args &args, CallContext &ctx);

// `runId`, `handle` (an open dialog's handle of the calling window): reads the chosen backup file
// as offer_backup_import's upload reads it, from the file, and answers the same.
[[nodiscard]] CommandResult read_backup_import(const Args &args, CallContext &ctx);

// `runId`, `profileId`, `trades` (one new profile's trades as the page planned them): marks the
// profile in the import journal (note_profile_import), then stores their images as the profile's
// image files; answers the trades with their file references.
[[nodiscard]] CommandResult store_backup_images(const Args &args, CallContext &ctx);

// `runId`: stops the export or import of that run if it is still going and removes everything
// it staged; drops the import journal's marks of profiles the global document lists
// (forget_listed_imports). Answers null.
[[nodiscard]] CommandResult end_backup_run(const Args &args, CallContext &ctx);

} // namespace quillmark
