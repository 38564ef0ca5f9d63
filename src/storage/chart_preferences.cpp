// Applying path edits to the shared chart-preferences document and storing it.
#include "storage/chart_preferences.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/file_read.hpp"
#include "storage/json_store.hpp"

namespace quillmark {
namespace {

constexpr std::size_t max_path_segments = 16;
constexpr std::array<std::string_view, 5> sections = {"chartType", "appearance", "preferences",
                                                      "chartTemplates", "migratedProfiles"};
// Names that would reach an object's prototype in the page that reads the document back.
constexpr std::array<std::string_view, 3> forbidden_segments = {"__proto__", "constructor",
                                                                "prototype"};

bool path_is_valid(const std::vector<std::string> &path) {
    if (path.empty() || path.size() > max_path_segments)
        return false;
    for (const std::string &segment : path) {
        for (std::string_view forbidden : forbidden_segments) {
            if (segment == forbidden)
                return false;
        }
    }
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
    return true;
}

void apply_update(Json &document, const ChartPreferenceUpdate &update) {
    Json *container = &document;
    for (std::size_t i = 0; i + 1 < update.path.size(); ++i) {
        if (!container->is_object())
            *container = Json::object();
        auto found = container->find(update.path[i]);
        if (found == container->end()) {
            set_member(*container, update.path[i], Json::object());
            found = container->find(update.path[i]);
        }
        container = &*found;
    }
    if (!container->is_object())
        *container = Json::object();
    if (update.remove) {
        remove_member(*container, update.path.back());
    } else {
        set_member(*container, update.path.back(), update.value);
    }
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
std::expected<std::optional<std::string>, std::string>
read_file_bytes(const std::filesystem::path &file) {
    auto bytes = read_whole_file(file);
    if (bytes)
        return std::move(*bytes);
    if (is_not_found(bytes.error()))
        return std::nullopt;
    return std::unexpected(io_error_text(bytes.error()));
}

// The stored document, or nothing when the file holds JSON null. The error is the parser's text,
// or invalid_chart_document_text for JSON that is not an object.
std::expected<std::optional<Json>, std::string> parse_document(std::string_view bytes) {
    auto parsed = parse_json_limited(bytes);
    if (!parsed)
        return std::unexpected(parsed.error());
    if (parsed->is_null())
        return std::nullopt;
    if (!parsed->is_object())
        return std::unexpected(std::string(invalid_chart_document_text));
    return std::move(*parsed);
}

enum class Origin { Stored, Created };

struct LoadedDocument {
    Json document;
    Origin origin;
};

std::expected<LoadedDocument, std::string> load(const std::filesystem::path &file,
                                                const ChartPreferencePatch &patch) {
    auto bytes = read_file_bytes(file);
    if (!bytes)
        return std::unexpected(bytes.error());
    std::optional<Json> stored;
    if (*bytes) {
        auto parsed = parse_document(**bytes);
        if (!parsed && patch.damaged == DamagedFile::Report) {
            return std::unexpected(parsed.error());
        }
        if (!parsed) {
            if (auto kept = set_aside_document(file); !kept)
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
        return std::unexpected(std::string(invalid_chart_document_text));
    return LoadedDocument{patch.seed, Origin::Created};
}

bool already_migrated(const Json &document, const std::optional<std::string> &migration_id) {
    if (!migration_id)
        return false;
    auto profiles = document.find("migratedProfiles");
    if (profiles == document.end() || !profiles->is_object())
        return false;
    auto entry = profiles->find(*migration_id);
    return entry != profiles->end() && entry->is_boolean() && entry->get<bool>();
}

std::expected<void, std::string> store(const std::filesystem::path &file, const Json &document) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return std::unexpected(error.message());
    auto bytes = dump_pretty(document);
    if (!bytes)
        return std::unexpected(bytes.error());
    std::filesystem::path temp = file;
    temp.replace_extension("json.tmp");
    return write_file_atomically(file, *bytes, temp);
}

} // namespace

void set_member(Json &object, std::string_view key, Json value) {
    object[std::string(key)] = std::move(value);
}

void remove_member(Json &object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end())
        return;
    auto last = std::prev(object.end());
    if (found == last) {
        object.erase(found);
        return;
    }
    // ordered_json erases by shifting; rebuild so the last member fills the gap instead.
    const std::string last_key = last.key();
    Json rebuilt = Json::object();
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (member == last)
            break;
        if (member == found) {
            rebuilt[last_key] = std::move(*last);
        } else {
            rebuilt[member.key()] = std::move(*member);
        }
    }
    object = std::move(rebuilt);
}

std::expected<void, std::string>
apply_chart_preference_updates(Json &document, std::span<const ChartPreferenceUpdate> updates,
                               MergeMode mode) {
    for (const ChartPreferenceUpdate &update : updates) {
        if (!path_is_valid(update.path))
            return std::unexpected(std::string(invalid_chart_path_text));
    }
    for (const ChartPreferenceUpdate &update : updates) {
        if (mode == MergeMode::KeepExisting && keeps_existing_value(update.path) &&
            holds_value_at(document, update.path)) {
            continue;
        }
        apply_update(document, update);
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

std::expected<Json, std::string> patch_chart_preferences_file(const std::filesystem::path &document,
                                                              const ChartPreferencePatch &patch) {
    auto loaded = load(document, patch);
    if (!loaded)
        return std::unexpected(loaded.error());
    Json &current = loaded->document;
    if (already_migrated(current, patch.migration_id))
        return std::move(current);

    const MergeMode mode = patch.migration_id ? MergeMode::KeepExisting : MergeMode::Overwrite;
    if (auto applied = apply_chart_preference_updates(current, patch.updates, mode); !applied) {
        return std::unexpected(applied.error());
    }
    if (loaded->origin == Origin::Stored && patch.updates.empty())
        return std::move(current);

    raise_revision(current);
    if (auto stored = store(document, current); !stored)
        return std::unexpected(stored.error());
    return std::move(current);
}

} // namespace quillmark
