// The markers of backup imports in flight and the start's removal of what a killed import left.
#include "storage/import_journal.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/beneath.hpp"
#include "storage/document_edit.hpp"
#include "storage/identifiers.hpp"
#include "storage/image_paths.hpp"

namespace quillmark {
namespace fs = std::filesystem;
namespace {

fs::path journal_dir(const fs::path &data_dir) { return data_dir / import_journal_folder; }

fs::path marker_path(const fs::path &data_dir, const std::string &id) {
    return journal_dir(data_dir) / (id + std::string(import_marker_extension));
}

// The profile ids the markers name: regular files "<id>.importing" whose id is a whole
// identifier. Anything else in the folder names no profile and is left alone.
std::vector<std::string> marked_ids(const fs::path &data_dir) {
    std::vector<std::string> ids;
    auto entries = list_folder_beneath(data_dir, journal_dir(data_dir));
    if (!entries)
        return ids;
    for (const FolderEntry &entry : *entries) {
        const std::string_view name = entry.name;
        if (entry.kind != FolderEntry::Kind::File || !name.ends_with(import_marker_extension))
            continue;
        std::string id(name.substr(0, name.size() - import_marker_extension.size()));
        if (!id.empty() && sanitize_identifier(id) == id)
            ids.push_back(std::move(id));
    }
    return ids;
}

// The sanitised ids the stored global document lists, or nothing when it cannot be trusted to
// list every profile: missing, unreadable, or not an object whose `profiles` is a list of
// objects with a text `id`. What would be removed hangs on this answer, so any doubt is nothing.
std::optional<std::set<std::string, std::less<>>> listed_ids(const DataDir &dir) {
    auto path = json_key_path(dir, "global");
    if (!path)
        return std::nullopt;
    auto global = read_document(*dir, *path);
    if (!global || !global->is_object())
        return std::nullopt;
    const Json &profiles = global->value("profiles", Json());
    if (!profiles.is_array())
        return std::nullopt;
    std::set<std::string, std::less<>> ids;
    for (const Json &entry : profiles) {
        const Json &id = entry.is_object() ? entry.value("id", Json()) : Json();
        if (!id.is_string())
            return std::nullopt;
        ids.insert(sanitize_identifier(id.get_ref<const std::string &>()));
    }
    if (const Json &active = global->value("activeProfileId", Json()); active.is_string())
        ids.insert(sanitize_identifier(active.get_ref<const std::string &>()));
    return ids;
}

// Removes the files a profile's import wrote: its screenshots' folder and its document.
bool remove_profile_files(const DataDir &dir, const std::string &id) {
    auto screenshots = screenshots_dir(dir);
    auto document = json_key_path(dir, "profile_" + id);
    if (!screenshots || !document)
        return false;
    const bool images = remove_tree_beneath(*dir, *screenshots / id).has_value();
    const bool doc = remove_logged_document(*dir, *document).has_value();
    return images && doc;
}

// What becomes of a profile a marker names that the global document does not list.
enum class Unlisted { Kept, Removed };

// Every marker of a listed profile goes; an unlisted one's files too when `unlisted` says so,
// and then its marker (last: a start stopped half-way finds it again and finishes).
void settle_markers(const DataDir &dir, Unlisted unlisted) {
    if (!dir)
        return;
    const auto ids = marked_ids(*dir);
    if (ids.empty())
        return;
    const auto listed = listed_ids(dir);
    if (!listed)
        return;
    for (const std::string &id : ids) {
        const bool settled = listed->contains(id) ||
                             (unlisted == Unlisted::Removed && remove_profile_files(dir, id));
        if (settled)
            (void)remove_file_beneath(*dir, marker_path(*dir, id));
    }
}

} // namespace

std::expected<void, CommandError> note_profile_import(const DataDir &dir,
                                                      std::string_view profile_id) {
    if (!dir)
        return std::unexpected(dir.error());
    const fs::path marker = marker_path(*dir, sanitize_identifier(profile_id));
    if (auto written = write_file_beneath(*dir, marker, "", marker.filename().native() + ".tmp");
        !written)
        return std::unexpected(in_context("could not prepare the import: ", written.error()));
    return {};
}

void forget_listed_imports(const DataDir &dir) { settle_markers(dir, Unlisted::Kept); }

void remove_unlisted_imports(const fs::path &data_dir) {
    settle_markers(DataDir(data_dir), Unlisted::Removed);
}

} // namespace quillmark
