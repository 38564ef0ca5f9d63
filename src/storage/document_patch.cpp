// Path edits of a flat document: read, edit and replace under the store's write lock.
#include "storage/document_patch.hpp"

#include "storage/chart_preferences.hpp"
#include "storage/identifiers.hpp"
#include "storage/json_store.hpp"

namespace quillmark {

// Works on a parsed copy in memory, so every return before store_document leaves the stored file
// untouched. It takes no lock itself; patch_json calls it with the write lock held.
CommandResult patch_document_file(const std::filesystem::path &root,
                                  const std::filesystem::path &document,
                                  std::span<const PathEdit> edits) {
    auto stored = read_document(root, document);
    if (!stored) {
        return reject(stored.error().code,
                      std::string(damaged_document_text) + ": " + stored.error().message);
    }
    // Null passes here and becomes an empty object below; an array or a number is refused, since
    // paths name members.
    if (!stored->is_null() && !stored->is_object()) {
        return reject(ErrorCode::Damaged,
                      std::string(damaged_document_text) + ": it is not a JSON object");
    }
    // All paths are checked before the first edit is applied: a bad third path also refuses the
    // first two.
    for (const PathEdit &edit : edits) {
        if (!is_safe_edit_path(edit.path))
            return reject(ErrorCode::InvalidArgs, std::string(invalid_document_path_text));
    }
    // Without edits nothing is written, so a missing document is not created and the answer is
    // null, not {}.
    if (edits.empty())
        return std::move(*stored);
    Json current = stored->is_null() ? Json::object() : std::move(*stored);
    for (const PathEdit &edit : edits)
        apply_path_edit(current, edit);
    if (auto written = store_document(root, document, current); !written)
        return std::unexpected(written.error());
    return current;
}

CommandResult patch_json(const Args &args, CallContext &ctx) {
    const std::string &key = args.text("key");
    if (is_profile_key(key))
        return reject(ErrorCode::Refused, std::string(patch_profile_refused_text));
    // Compared after sanitizing, so another spelling that sanitizes to the same key is refused
    // too.
    if (sanitize_identifier(key) == chart_preferences_key)
        return reject(ErrorCode::Refused, std::string(patch_chart_preferences_refused_text));
    // Held until return, covering both the read and the write.
    auto guard = ctx.app.store.write.acquire();
    if (!guard)
        return std::unexpected(guard.error());
    auto document = json_key_path(ctx.app.data_dir, key);
    if (!document)
        return std::unexpected(document.error());
    return patch_document_file(*ctx.app.data_dir, *document, args.records<PathEdits>("updates"));
}

} // namespace quillmark
