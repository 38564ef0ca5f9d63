// The flat document listing: the store's own file names read back into their keys.
#include "storage/flat_document_keys.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/beneath.hpp"
#include "storage/json_store.hpp"

namespace quillmark {
namespace {

// The key whose document is `name` in data/, or nothing when no key maps to that file.
std::optional<std::string> flat_key_of(const std::string &name) {
    auto key = document_name_stem(name);
    if (!key || *key == "global" || is_profile_key(*key))
        return std::nullopt;
    return key;
}

} // namespace

CommandResult list_json_flat_keys(const Args &args, CallContext &ctx) {
    const std::string &prefix = args.text("prefix");
    auto global = json_key_path(ctx.app.data_dir, "global");
    if (!global)
        return std::unexpected(global.error());
    // Read beneath the data folder, so a data/ folder swapped for a link out lists nothing.
    auto entries = list_folder_beneath(*ctx.app.data_dir, global->parent_path());
    if (!entries) {
        if (entries.error() == std::errc::no_such_file_or_directory)
            return Json::array();
        return std::unexpected(system_error(entries.error()));
    }
    std::vector<std::string> keys;
    for (const FolderEntry &entry : *entries) {
        // A link is not the store's own document, whatever it points at.
        if (entry.kind != FolderEntry::Kind::File)
            continue;
        auto key = flat_key_of(entry.name);
        if (key && key->starts_with(prefix))
            keys.push_back(std::move(*key));
    }
    std::ranges::sort(keys);
    Json listed = Json::array();
    for (auto &key : keys)
        listed.push_back(std::move(key));
    return listed;
}

} // namespace quillmark
