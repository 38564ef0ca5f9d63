// Applying path edits to the shared chart-preferences document and storing it.
#include "storage/chart_preferences.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <system_error>

#include "platform/beneath.hpp"
#include "platform/file_read.hpp"
#include "storage/json_store.hpp"

namespace quillmark {
namespace {

// Loads the shared settings document, applies a batch of path edits and stores the result. A
// missing or set-aside file is replaced by the seed or a default, and a migration already marked
// as done answers the document at once. Otherwise the edits are checked together and applied in
// order, then the revision is raised and the whole file written, so the caller must keep other
// writers out for the entire call. Edits may start only with the names listed here, which leaves
// `version` and `revision` out of their reach.
constexpr std::array<std::string_view, 5> sections = {"chartType", "appearance", "preferences",
                                                      "chartTemplates", "migratedProfiles"};

bool path_is_valid(const std::vector<std::string> &path) {
    if (!is_safe_edit_path(path))
        return false;
    for (std::string_view section : sections) {
        if (path.front() == section)
            return true;
    }
    return false;
}

// Paths whose stored values a profile's older settings must never replace.
bool keeps_existing_value(const std::vector<std::string> &path) {
    if (path.front() == "appearance")
        return true;
    // ["preferences", "defaults", "x"] is protected, while ["preferences", "other"] and a bare
    // ["preferences"] can still be overwritten.
    return path.front() == "preferences" && path.size() > 1 &&
           (path[1] == "defaults" || path[1] == "indicatorDefaults");
}

bool holds_value_at(const Json &document, const std::vector<std::string> &path) {
    const Json *node = &document;
    for (const std::string &segment : path) {
        if (!node->is_object())
            return false;
        auto found = node->find(segment);
        if (found == node->end())
            return false;
        node = &*found;
    }
    // A stored null counts as a value too, since only the member's presence is tested.
    return true;
}

Json default_document() {
    Json document = Json::object();
    document["version"] = 1;
    document["revision"] = 0;
    document["preferences"] = Json::object();
    document["appearance"] = Json::object();
    document["chartTemplates"] = Json::object();
    document["migratedProfiles"] = Json::object();
    return document;
}

// The file's bytes, or nothing when it does not exist.
std::expected<std::optional<std::string>, CommandError>
read_file_bytes(const std::filesystem::path &root, const std::filesystem::path &file) {
    auto bytes = read_file_beneath(root, file);
    if (bytes)
        return std::move(*bytes);
    // Only absence becomes an empty result. Any other failure must stay an error, or a new
    // document could be stored over a file that exists but couldn't be read.
    if (is_not_found(bytes.error()))
        return std::nullopt;
    return std::unexpected(system_error(bytes.error()));
}

// The stored document, or nothing when the file holds JSON null. The error, of kind Damaged, is
// the parser's text, or invalid_chart_document_text for JSON that is not an object.
std::expected<std::optional<Json>, Error> parse_document(std::string_view bytes) {
    auto parsed = parse_json_limited(bytes);
    if (!parsed)
        return std::unexpected(parsed.error());
    // A file holding null goes on as if there were none: the seed or the default takes its place,
    // and nothing is set aside.
    if (parsed->is_null())
        return std::nullopt;
    if (!parsed->is_object())
        return reject(ErrorCode::Damaged, std::string(invalid_chart_document_text));
    return std::move(*parsed);
}

enum class Origin { Stored, Created };

struct LoadedDocument {
    Json document;
    Origin origin;
};

std::expected<LoadedDocument, CommandError> load(const std::filesystem::path &root,
                                                 const std::filesystem::path &file,
                                                 const ChartPreferencePatch &patch) {
    auto bytes = read_file_bytes(root, file);
    if (!bytes)
        return std::unexpected(bytes.error());
    std::optional<Json> stored;
    if (*bytes) {
        auto parsed = parse_document(**bytes);
        if (!parsed && patch.damaged == DamagedFile::Report) {
            return std::unexpected(parsed.error());
        }
        if (!parsed) {
            // A failure here ends the patch, because going on would store a new document at the
            // path of the file that was to be kept.
            if (auto kept = set_aside_document(root, file); !kept)
                return std::unexpected(kept.error());
        } else {
            stored = std::move(*parsed);
        }
    }
    if (stored)
        return LoadedDocument{std::move(*stored), Origin::Stored};
    if (patch.seed.is_null())
        return LoadedDocument{default_document(), Origin::Created};
    if (!patch.seed.is_object())
        return reject(ErrorCode::InvalidArgs, std::string(invalid_chart_document_text));
    return LoadedDocument{patch.seed, Origin::Created};
}

bool already_migrated(const Json &document, const std::optional<std::string> &migration_id) {
    if (!migration_id)
        return false;
    auto profiles = document.find("migratedProfiles");
    if (profiles == document.end() || !profiles->is_object())
        return false;
    auto entry = profiles->find(*migration_id);
    // Only a boolean true counts. Nothing here writes the mark, so a migration's own edits must
    // carry it, or the same migration is applied again next time.
    return entry != profiles->end() && entry->is_boolean() && entry->get<bool>();
}

} // namespace

std::expected<void, Error>
apply_chart_preference_updates(Json &document, std::span<const PathEdit> updates, MergeMode mode) {
    for (const PathEdit &update : updates) {
        if (!path_is_valid(update.path))
            return reject(ErrorCode::InvalidArgs, std::string(invalid_chart_path_text));
    }
    for (const PathEdit &update : updates) {
        // Tested against the document as earlier edits left it: when two edits set the same
        // missing appearance path, the first fills it and the second is skipped. Removing a
        // protected value that exists is skipped as well.
        if (mode == MergeMode::KeepExisting && keeps_existing_value(update.path) &&
            holds_value_at(document, update.path)) {
            continue;
        }
        apply_path_edit(document, update);
    }
    return {};
}

void raise_revision(Json &document) {
    std::uint64_t revision = 1;
    if (auto stored = document.find("revision"); stored != document.end()) {
        if (stored->is_number_unsigned()) {
            const auto current = stored->get<std::uint64_t>();
            revision = current == std::numeric_limits<std::uint64_t>::max() ? current : current + 1;
        } else if (stored->is_number_integer() && stored->get<std::int64_t>() >= 0) {
            revision = static_cast<std::uint64_t>(stored->get<std::int64_t>()) + 1;
        }
    }
    set_member(document, "revision", revision);
}

CommandResult patch_chart_preferences_file(const std::filesystem::path &root,
                                           const std::filesystem::path &document,
                                           const ChartPreferencePatch &patch) {
    auto loaded = load(root, document, patch);
    if (!loaded)
        return std::unexpected(loaded.error());
    Json &current = loaded->document;
    // Comes before the paths are checked, so repeating a finished migration succeeds whatever its
    // edits are and leaves the file alone.
    if (already_migrated(current, patch.migration_id))
        return std::move(current);

    const MergeMode mode = patch.migration_id ? MergeMode::KeepExisting : MergeMode::Overwrite;
    if (auto applied = apply_chart_preference_updates(current, patch.updates, mode); !applied) {
        return std::unexpected(applied.error());
    }
    // Looks at the list, not at what the edits did: a stored document whose edits were all skipped
    // is still written again, and a newly created one is written even without edits.
    if (loaded->origin == Origin::Stored && patch.updates.empty())
        return std::move(current);

    raise_revision(current);
    if (auto stored = store_document(root, document, current); !stored)
        return std::unexpected(stored.error());
    return std::move(current);
}

} // namespace quillmark
