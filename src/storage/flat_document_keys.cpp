// The flat document listing: the store's own file names read back into their keys.
#include "storage/flat_document_keys.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/utf8.hpp"
#include "storage/identifiers.hpp"
#include "storage/json_store.hpp"

namespace quillmark {
namespace {

constexpr std::string_view document_extension = ".json";

// The key whose document is `name` in data/, or nothing when no key maps to that file.
std::optional<std::string> flat_key_of(const std::string &name) {
    if (!name.ends_with(document_extension))
        return std::nullopt;
    std::string key = name.substr(0, name.size() - document_extension.size());
    if (key.empty() || sanitize_identifier(key) != key || key == "global" || is_profile_key(key))
        return std::nullopt;
    return key;
}

} // namespace

CommandResult list_json_flat_keys(const Args &args, CallContext &ctx) {
    const std::string &prefix = args.text("prefix");
    auto global = json_key_path(ctx.app.data_dir, "global");
    if (!global)
        return std::unexpected(global.error());
    const std::filesystem::path folder = global->parent_path();
    std::error_code error;
    const bool exists = std::filesystem::exists(folder, error);
    if (error)
        return std::unexpected(io_error_text(error));
    if (!exists)
        return Json::array();
    std::vector<std::string> keys;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::error_code status_error;
        // A link is not the store's own document, whatever it points at.
        if (!std::filesystem::is_regular_file(entries->symlink_status(status_error)))
            continue;
        auto key = flat_key_of(path_text(entries->path().filename()));
        if (key && key->starts_with(prefix))
            keys.push_back(std::move(*key));
    }
    if (error)
        return std::unexpected(io_error_text(error));
    std::ranges::sort(keys);
    Json listed = Json::array();
    for (auto &key : keys)
        listed.push_back(std::move(key));
    return listed;
}

} // namespace quillmark
