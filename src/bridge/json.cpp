// Guarded parsing and non-throwing serialisation of JSON.
#include "bridge/json.hpp"

namespace quillmark {

std::size_t json_nesting_depth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest) deepest = depth;
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

std::string json_error_text(const nlohmann::json::exception& error) {
    std::string_view text = error.what();
    if (text.starts_with("[json.exception.")) {
        if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

std::expected<Json, std::string> parse_json_limited(std::string_view text) {
    if (text.size() > max_json_bytes) {
        return std::unexpected("JSON text is too large (" + std::to_string(text.size()) +
                               " bytes; the limit is " + std::to_string(max_json_bytes) + ")");
    }
    if (json_nesting_depth(text) > max_json_depth) {
        return std::unexpected("JSON text is nested too deeply (the limit is " +
                               std::to_string(max_json_depth) + " levels)");
    }
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(json_error_text(error));
    }
}

std::expected<std::string, std::string> dump_compact(const Json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(json_error_text(error));
    }
}

} // namespace quillmark
