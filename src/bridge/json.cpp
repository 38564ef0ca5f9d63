// Guarded parsing and non-throwing serialisation of JSON.
#include "bridge/json.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

#include "platform/utf8.hpp"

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
            if (++depth > deepest)
                deepest = depth;
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

std::size_t json_value_depth(const Json &value) {
    if (!value.is_structured())
        return 0;
    std::size_t deepest_inside = 0;
    for (const Json &inner : value) {
        if (inner.is_structured())
            deepest_inside = std::max(deepest_inside, json_value_depth(inner));
    }
    return deepest_inside + 1;
}

namespace {

std::string byte_text(unsigned char byte) {
    char text[5];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// The first byte of `text` that does not begin a well-formed UTF-8 character, if any.
std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Sequence sequence = utf8_sequence_at(text, at);
        if (!sequence.valid)
            return at;
        at += sequence.length;
    }
    return std::nullopt;
}

// The parser quotes the bytes it read last; when they are not valid UTF-8 (the input's own bad
// bytes, or a character it stopped inside) the quote is replaced by what went wrong there, so
// the message can travel as JSON text.
std::string readable_parse_error(const nlohmann::json::parse_error &error, std::string_view text) {
    std::string message = json_error_text(error);
    if (is_valid_utf8(message))
        return message;
    constexpr std::string_view quote = "; last read: ";
    if (auto cut = message.find(quote); cut != std::string::npos)
        message.resize(cut);
    if (auto bad = first_invalid_utf8(text)) {
        return message + "; invalid UTF-8 byte " +
               byte_text(static_cast<unsigned char>(text[*bad])) + " at offset " +
               std::to_string(*bad);
    }
    // A valid character the parser did not expect: it stopped after reading its first byte.
    const std::size_t at = error.byte > 0 ? error.byte - 1 : 0;
    if (at < text.size()) {
        const Utf8Sequence sequence = utf8_sequence_at(text, at);
        if (sequence.valid) {
            return message + "; unexpected character '" +
                   std::string(text.substr(at, sequence.length)) + "' at offset " +
                   std::to_string(at);
        }
    }
    return lossy_utf8(message);
}

} // namespace

std::string json_error_text(const nlohmann::json::exception &error) {
    std::string_view text = error.what();
    if (text.starts_with("[json.exception.")) {
        if (auto end = text.find("] "); end != std::string_view::npos)
            text.remove_prefix(end + 2);
    }
    return std::string(text);
}

Error json_dump_error(const nlohmann::json::exception &error) {
    return Error(ErrorCode::Damaged, json_error_text(error));
}

std::expected<Json, Error> parse_json_limited(std::string_view text) {
    if (text.size() > max_json_bytes) {
        return reject(ErrorCode::Damaged, "JSON text is too large (" + std::to_string(text.size()) +
                                              " bytes; the limit is " +
                                              std::to_string(max_json_bytes) + ")");
    }
    if (json_nesting_depth(text) > max_json_depth) {
        return reject(ErrorCode::Damaged, "JSON text is nested too deeply (the limit is " +
                                              std::to_string(max_json_depth) + " levels)");
    }
    // The parser takes a NUL byte for the end of the text and would ignore whatever follows it;
    // JSON text never holds one (not even inside a string), so any is refused here.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        return reject(ErrorCode::Damaged,
                      "parse error at byte " + std::to_string(nul + 1) +
                          ": syntax error - unexpected NUL byte (0x00) at offset " +
                          std::to_string(nul));
    }
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::parse_error &error) {
        return reject(ErrorCode::Damaged, readable_parse_error(error, text));
    } catch (const nlohmann::json::exception &error) {
        return reject(ErrorCode::Damaged, json_error_text(error));
    }
}

std::expected<std::string, Error> dump_compact(const Json &value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception &error) {
        return std::unexpected(json_dump_error(error));
    }
}

std::optional<std::int64_t> whole_number(const Json &value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

} // namespace quillmark
