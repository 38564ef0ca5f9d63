// Reading chart-preference edits from the page's JSON.
#include "storage/chart_preference_update.hpp"

namespace quillmark {
namespace {

// Turns the page's JSON edits into typed ones without judging whether a path is allowed. The batch
// reader hands its records one by one to the single-record reader, which takes an object or a
// positional array and passes pointers to its parts on to one shared builder, where a null pointer
// means the part was absent. The first error ends the read.
std::expected<std::vector<std::string>, std::string> read_path(const Json &path) {
    if (!path.is_array())
        return std::unexpected("`path` must be an array of texts");
    std::vector<std::string> segments;
    segments.reserve(path.size());
    for (const Json &segment : path) {
        if (!segment.is_string())
            return std::unexpected("`path` must be an array of texts");
        segments.push_back(segment.get<std::string>());
    }
    return segments;
}

std::expected<bool, std::string> read_remove(const Json &remove) {
    if (!remove.is_boolean())
        return std::unexpected("`remove` must be true or false");
    return remove.get<bool>();
}

std::expected<ChartPreferenceUpdate, std::string> make_update(const Json &path, const Json *value,
                                                              const Json *remove) {
    auto segments = read_path(path);
    if (!segments)
        return std::unexpected(segments.error());
    // An omitted value and an explicit JSON null both become null here, so later code can't tell
    // them apart.
    ChartPreferenceUpdate update{std::move(*segments), value ? *value : Json(nullptr), false};
    if (remove) {
        // When `remove` is present it must be a boolean: an explicit null is refused, not taken as
        // false.
        auto flag = read_remove(*remove);
        if (!flag)
            return std::unexpected(flag.error());
        update.remove = *flag;
    }
    return update;
}

const Json *member(const Json &object, const char *name) {
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

std::expected<ChartPreferenceUpdate, std::string> read_chart_preference_update(const Json &record) {
    if (record.is_object()) {
        const Json *path = member(record, "path");
        if (!path)
            return std::unexpected("missing field `path`");
        return make_update(*path, member(record, "value"), member(record, "remove"));
    }
    if (record.is_array()) {
        // Settled before any indexing, so elements 0 and 1 exist below and element 2 is read only
        // when there are three.
        if (record.size() != 2 && record.size() != 3) {
            return std::unexpected("an update array holds path, value and optionally remove");
        }
        return make_update(record[0], &record[1], record.size() == 3 ? &record[2] : nullptr);
    }
    return std::unexpected("an update must be an object or an array");
}

std::expected<std::any, std::string> read_chart_preference_updates(const Json &records) {
    ChartPreferenceUpdates updates;
    updates.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto update = read_chart_preference_update(records[i]);
        // Positions count from 0: a bad second record answers "update 1: ..." and the edits
        // already read are dropped.
        if (!update)
            return std::unexpected("update " + std::to_string(i) + ": " + update.error());
        updates.push_back(std::move(*update));
    }
    return std::any(std::move(updates));
}

} // namespace quillmark
