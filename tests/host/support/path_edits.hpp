// Shorthands for the path edits of a chart-preferences update.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "storage/chart_preferences.hpp"

namespace quillmark::testing_support {

inline PathEdit set(std::vector<std::string> path, Json value) {
    return {std::move(path), std::move(value), false};
}
inline PathEdit erase(std::vector<std::string> path) { return {std::move(path), {}, true}; }

} // namespace quillmark::testing_support
