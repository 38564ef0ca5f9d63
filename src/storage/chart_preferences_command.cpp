// patch_chart_preferences: the lock, the document's path, then the patch.
#include "storage/chart_preferences_command.hpp"

#include "storage/chart_preferences.hpp"
#include "storage/json_store.hpp"

namespace quillmark {

// Takes the store's write lock, finds the document's path and hands the arguments over as one
// patch. The guard is acquired before anything is read and lives until the return, so no other
// holder of that lock can write between the patch's read and its store.
CommandResult patch_chart_preferences(const Args &args, CallContext &ctx) {
    auto guard = ctx.app.store.write.acquire();
    if (!guard)
        return std::unexpected(guard.error());
    auto document = json_key_path(ctx.app.data_dir, chart_preferences_key);
    if (!document)
        return std::unexpected(document.error());
    const ChartPreferencePatch patch{
        args.records<PathEdits>("updates"),
        args.value("seed"),
        args.optional_text("migrationId"),
        args.optional_bool("startFresh").value_or(false) ? DamagedFile::SetAsideAndStartFresh
                                                         : DamagedFile::Report,
    };
    return patch_chart_preferences_file(*ctx.app.data_dir, *document, patch);
}

} // namespace quillmark
