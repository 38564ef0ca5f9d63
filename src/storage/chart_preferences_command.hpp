// The command body that edits the shared chart-preferences document.
#pragma once

#include "bridge/command.hpp"

namespace quillmark {

// patch_chart_preferences: `updates` (records of PathEdit), `seed` (optional JSON),
// `migrationId` (optional text), `startFresh` (optional yes/no: set an unusable stored file aside
// and start again). Answers the whole document as stored. Holds StoreLocks::write throughout.
[[nodiscard]] CommandResult patch_chart_preferences(const Args &args, CallContext &ctx);

} // namespace quillmark
