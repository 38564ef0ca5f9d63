// One edit of the shared chart-preferences document, and the reader of its records argument.
#pragma once

#include <any>
#include <expected>
#include <string>
#include <vector>

#include "bridge/json.hpp"

namespace quillmark {

// Sets (or, with `remove`, deletes) the member that `path` names from the document root.
// The path is only read here; its rules are checked when the edit is applied, so that a bad
// path answers the document's own message rather than an argument error.
struct ChartPreferenceUpdate {
    std::vector<std::string> path;
    Json value; // null when the edit carried none
    bool remove = false;
};

using ChartPreferenceUpdates = std::vector<ChartPreferenceUpdate>;

// Reads one edit from an object {path, value?, remove?} (other members ignored) or from an
// array [path, value] / [path, value, remove]. The error names what is wrong.
[[nodiscard]] std::expected<ChartPreferenceUpdate, std::string>
read_chart_preference_update(const Json &record);

// The records reader of the `updates` argument: holds a ChartPreferenceUpdates.
[[nodiscard]] std::expected<std::any, std::string>
read_chart_preference_updates(const Json &records);

} // namespace quillmark
