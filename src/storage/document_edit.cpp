// Entry edits of a profile document: fingerprint check, splice and atomic write under the lock.
#include "storage/document_edit.hpp"

#include "platform/beneath.hpp"
#include "platform/file_read.hpp"
#include "platform/sha256.hpp"
#include "storage/document_patch.hpp"
#include "storage/document_save.hpp"
#include "storage/entry_splice.hpp"
#include "storage/json_store.hpp"

namespace quillmark {

CommandResult edit_json(const Args &args, CallContext &ctx) {
    const std::string &key = args.text("key");
    if (!is_profile_key(key))
        return reject(ErrorCode::Refused, std::string(edit_flat_refused_text));
    const auto &edits = args.records<PathEdits>("updates");
    for (const PathEdit &edit : edits) {
        if (!is_safe_edit_path(edit.path))
            return reject(ErrorCode::InvalidArgs, std::string(invalid_document_path_text));
        // The value sits below the root and, for an entry, its list: the whole must stay readable.
        Json placed = edit.value;
        for (std::size_t level = 0; level <= edit.path.size(); ++level)
            placed = Json::array({std::move(placed)});
        if (auto readable = check_readable_depth(placed); !readable)
            return reject(ErrorCode::InvalidArgs, readable.error());
    }
    auto guard = ctx.app.store.write.acquire();
    if (!guard)
        return std::unexpected(guard.error());
    auto document = json_key_path(ctx.app.data_dir, key);
    if (!document)
        return reject(ErrorCode::InvalidArgs, document.error());
    const std::filesystem::path &root = *ctx.app.data_dir;
    auto bytes = read_file_beneath(root, *document);
    if (!bytes) {
        if (is_not_found(bytes.error()))
            return reject(ErrorCode::Stale, std::string(stale_document_text));
        return reject(ErrorCode::Io, io_error_text(bytes.error()));
    }
    if (sha256_hex(*bytes) != args.text("expectedFingerprint"))
        return reject(ErrorCode::Stale, std::string(stale_document_text));
    auto edited = splice_entry_edits(*bytes, edits);
    if (!edited)
        return reject(ErrorCode::Stale, std::string(stale_document_text));
    if (auto readable = check_readable_size(edited->size()); !readable)
        return reject(ErrorCode::InvalidArgs, readable.error());
    if (auto written = write_file_beneath(root, *document, *edited,
                                          document_temp_path(*document).filename().native());
        !written)
        return reject(ErrorCode::Io, written.error());
    return Json{{"fingerprint", sha256_hex(*edited)}};
}

} // namespace quillmark
