// The document store's command bodies.
#include "storage/json_store_commands.hpp"

#include "platform/file_remove.hpp"
#include "platform/utf8.hpp"
#include "storage/document_save.hpp"
#include "storage/json_store.hpp"

namespace quillmark {

CommandResult read_json(const Args &args, CallContext &ctx) {
    auto path = json_key_path(ctx.app.data_dir, args.text("key"));
    if (!path)
        return std::unexpected(path.error());
    return read_document(*path);
}

CommandResult write_json(const Args &args, CallContext &ctx) {
    auto guard = store_write_lock().acquire();
    if (!guard)
        return std::unexpected(guard.error());
    const std::string &key = args.text("key");
    auto path = json_key_path(ctx.app.data_dir, key);
    if (!path)
        return std::unexpected(path.error());
    const DocumentKind kind = is_profile_key(key) ? DocumentKind::Profile : DocumentKind::Flat;
    if (auto saved = save_document(*path, kind, args.value("value"), args.value("expected"));
        !saved)
        return std::unexpected(saved.error());
    return Json(nullptr);
}

CommandResult delete_json(const Args &args, CallContext &ctx) {
    auto path = json_key_path(ctx.app.data_dir, args.text("key"));
    if (!path)
        return std::unexpected(path.error());
    if (auto removed = remove_file_if_present(*path); !removed)
        return std::unexpected(removed.error());
    return Json(nullptr);
}

CommandResult set_aside_json(const Args &args, CallContext &ctx) {
    auto guard = store_write_lock().acquire();
    if (!guard)
        return std::unexpected(guard.error());
    auto path = json_key_path(ctx.app.data_dir, args.text("key"));
    if (!path)
        return std::unexpected(path.error());
    std::error_code error;
    const bool exists = std::filesystem::exists(*path, error);
    if (error)
        return std::unexpected(io_error_text(error));
    if (!exists)
        return Json(nullptr);
    auto kept = set_aside_document(*path);
    if (!kept)
        return std::unexpected(kept.error());
    return Json(path_text(*kept));
}

CommandResult list_json_keys(const Args &, CallContext &ctx) {
    auto folder = profiles_dir(ctx.app.data_dir);
    if (!folder)
        return std::unexpected(folder.error());
    std::error_code error;
    const bool exists = std::filesystem::exists(*folder, error);
    if (error)
        return std::unexpected(io_error_text(error));
    if (!exists)
        return Json::array();
    std::filesystem::directory_iterator entries(*folder, error);
    Json keys = Json::array();
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        keys.push_back("profile_" + path_text(entries->path().filename().stem()));
    }
    if (error)
        return std::unexpected(io_error_text(error));
    return keys;
}

CommandResult get_data_dir_path(const Args &, CallContext &ctx) {
    if (!ctx.app.data_dir)
        return std::unexpected(ctx.app.data_dir.error());
    return Json(path_text(*ctx.app.data_dir));
}

} // namespace quillmark
