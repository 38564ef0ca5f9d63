// The `updates` records of patch_chart_preferences and patch_json: an array of edits, each an
// object {path, value?, remove?}, {path, addItem}, {path, removeItem}, {path, putEntry} or
// {path, removeEntry}, or an array [path, value, remove?]. Records that read are applied to a
// document in turn: after a list-item edit the list holds the item (added) or no longer holds it
// (removed); after an entry edit it holds exactly that entry of the id (put) or none (removed).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "storage/path_edit.hpp"

namespace quillmark::fuzz_targets::path_edit {

namespace {

// The value the path names, or nothing when a member on the way is missing.
const Json *find_path(const Json &document, const std::vector<std::string> &path) {
    const Json *at = &document;
    for (const std::string &segment : path) {
        if (!at->is_object())
            return nullptr;
        auto found = at->find(segment);
        if (found == at->end())
            return nullptr;
        at = &*found;
    }
    return at;
}

// How many entries of `id` the list holds.
std::size_t entries_of(const Json *list, const Json &id) {
    if (!list || !list->is_array())
        return 0;
    return static_cast<std::size_t>(std::count_if(list->begin(), list->end(), [&](const Json &v) {
        return v.is_object() && v.contains("id") && v["id"] == id;
    }));
}

void check_list_edit(const Json &document, const PathEdit &edit) {
    const Json *list = find_path(document, edit.path);
    if (edit.item == ListItem::PutEntry) {
        if (entries_of(list, edit.value["id"]) != 1 ||
            std::find(list->begin(), list->end(), edit.value) == list->end())
            fuzzing::property_broken();
    } else if (edit.item == ListItem::RemoveEntry) {
        if (entries_of(list, edit.value) != 0)
            fuzzing::property_broken();
    } else if (edit.item == ListItem::Add) {
        if (!list || !list->is_array() ||
            std::find(list->begin(), list->end(), edit.value) == list->end())
            fuzzing::property_broken();
    } else if (list && list->is_array() &&
               std::find(list->begin(), list->end(), edit.value) != list->end()) {
        fuzzing::property_broken();
    }
}

} // namespace

int run(const std::uint8_t *data, std::size_t size) {
    auto parsed = parse_json_limited(fuzzing::as_text(data, size));
    if (!parsed)
        return 0;
    if (!parsed->is_array()) {
        (void)read_path_edit(*parsed);
        return 0;
    }
    auto read = read_path_edits(*parsed);
    if (!read)
        return 0;
    const auto &updates = std::any_cast<const PathEdits &>(*read);
    if (updates.size() != parsed->size())
        fuzzing::property_broken();
    Json document = Json::object();
    for (const PathEdit &edit : updates) {
        if (!is_safe_edit_path(edit.path))
            continue;
        apply_path_edit(document, edit);
        if (edit.item != ListItem::None)
            check_list_edit(document, edit);
    }
    return 0;
}

} // namespace quillmark::fuzz_targets::path_edit
