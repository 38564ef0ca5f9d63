// The document store's command bodies.
#include "storage/json_store_commands.hpp"

#include "bridge/reply.hpp"
#include "platform/beneath.hpp"
#include "platform/file_read.hpp"
#include "platform/sha256.hpp"
#include "platform/utf8.hpp"
#include "storage/document_edit.hpp"
#include "storage/document_save.hpp"
#include "storage/json_store.hpp"

namespace quillmark {

CommandResult read_json(const Args &args, CallContext &ctx) {
    auto path = json_key_path(ctx.app.data_dir, args.text("key"));
    if (!path)
        return std::unexpected(path.error());
    const bool fingerprinted = args.optional_bool("withFingerprint").value_or(false);
    constexpr std::string_view value_head = R"({"value":)";
    constexpr std::string_view fingerprint_head = R"(,"fingerprint":")";
    constexpr std::size_t fingerprint_room = 2 * 32 + 2;
    // Edits waiting in the document's log: the held text is the document.
    if (auto logged = logged_document(*ctx.app.data_dir, *path)) {
        RawJsonReply reply(logged->text.size() + value_head.size() + fingerprint_head.size() +
                           fingerprint_room);
        if (!fingerprinted) {
            reply.text().append(logged->text);
            return std::move(reply).finish();
        }
        reply.text().append(value_head).append(logged->text).append(fingerprint_head);
        reply.text().append(logged->fingerprint).append("\"}");
        return std::move(reply).finish();
    }
    if (auto settled = settle_edit_log(*ctx.app.data_dir, *path); !settled)
        return std::unexpected(settled.error());
    auto bytes = read_file_beneath(*ctx.app.data_dir, *path);
    if (!bytes && !is_not_found(bytes.error()))
        return std::unexpected(system_error(bytes.error()));
    if (!bytes || !is_sendable_json_text(*bytes)) {
        // Missing, or text the parser must describe (or take apart): the tree answers it.
        if (fingerprinted)
            return read_fingerprinted_document(*ctx.app.data_dir, *path);
        return read_document(*ctx.app.data_dir, *path);
    }
    // A stored document the parser accepts is answered with its own bytes: no tree is built
    // only to be written again, and the page parses the same value.
    RawJsonReply reply(bytes->size() + value_head.size() + fingerprint_head.size() +
                       fingerprint_room);
    if (!fingerprinted) {
        reply.text().append(*bytes);
        return std::move(reply).finish();
    }
    reply.text().append(value_head).append(*bytes).append(fingerprint_head);
    reply.text().append(sha256_hex(*bytes)).append("\"}");
    return std::move(reply).finish();
}

CommandResult write_json(const Args &args, CallContext &ctx) {
    auto guard = ctx.app.store.write.acquire();
    if (!guard)
        return std::unexpected(guard.error());
    const std::string &key = args.text("key");
    auto path = json_key_path(ctx.app.data_dir, key);
    if (!path)
        return std::unexpected(path.error());
    const Json &expected = args.value("expected");
    const std::optional<std::string> expected_fingerprint =
        args.optional_text("expectedFingerprint");
    if (expected_fingerprint && !expected.is_null())
        return std::unexpected(
            std::string("Give either expected or expectedFingerprint, not both."));
    const bool answer_fingerprint = args.optional_bool("withFingerprint").value_or(false);
    const DocumentKind kind = is_profile_key(key) ? DocumentKind::Profile : DocumentKind::Flat;
    // The save compares with the whole document: the edits in its log go into the file first.
    if (auto settled = settle_edit_log(*ctx.app.data_dir, *path); !settled)
        return std::unexpected(settled.error());
    auto saved = save_document(
        *ctx.app.data_dir, *path,
        {kind, args.value("value"), expected, expected_fingerprint, answer_fingerprint},
        ctx.app.helpers);
    if (!saved)
        return std::unexpected(saved.error());
    if (answer_fingerprint)
        return Json{{"fingerprint", std::move(saved->fingerprint)},
                    {"holdsValue", saved->holds_value}};
    return Json(nullptr);
}

CommandResult delete_json(const Args &args, CallContext &ctx) {
    QUILLMARK_TRY(path, json_key_path(ctx.app.data_dir, args.text("key")));
    QUILLMARK_TRY_VOID(remove_logged_document(*ctx.app.data_dir, path));
    return Json(nullptr);
}

CommandResult set_aside_json(const Args &args, CallContext &ctx) {
    auto guard = ctx.app.store.write.acquire();
    if (!guard)
        return std::unexpected(guard.error());
    auto path = json_key_path(ctx.app.data_dir, args.text("key"));
    if (!path)
        return std::unexpected(path.error());
    // What the log holds goes aside with the document; a log that cannot be folded into it (the
    // document does not read) names a document that is no longer there, so it says nothing.
    (void)settle_edit_log(*ctx.app.data_dir, *path);
    if (auto found = stat_beneath(*ctx.app.data_dir, *path); !found) {
        if (found.error() == std::errc::no_such_file_or_directory)
            return Json(nullptr);
        return std::unexpected(system_error(found.error()));
    }
    auto kept = set_aside_document(*ctx.app.data_dir, *path);
    if (!kept)
        return std::unexpected(kept.error());
    return Json(path_text(*kept));
}

CommandResult list_json_keys(const Args &, CallContext &ctx) {
    QUILLMARK_TRY(folder, profiles_dir(ctx.app.data_dir));
    auto entries = list_folder_beneath(*ctx.app.data_dir, folder);
    if (!entries) {
        if (entries.error() == std::errc::no_such_file_or_directory)
            return Json::array();
        return std::unexpected(system_error(entries.error()));
    }
    Json keys = Json::array();
    // Only the profile documents themselves: their conflict and damaged copies, temporary files,
    // folders and links are no profiles (the recovery review finds the copies on its own).
    for (const FolderEntry &entry : *entries) {
        if (entry.kind != FolderEntry::Kind::File)
            continue;
        if (auto id = document_name_stem(entry.name))
            keys.push_back("profile_" + *id);
    }
    return keys;
}

CommandResult get_data_dir_path(const Args &, CallContext &ctx) {
    if (!ctx.app.data_dir)
        return std::unexpected(ctx.app.data_dir.error());
    return Json(path_text(*ctx.app.data_dir));
}

} // namespace quillmark
