// The checks every request to the browser backend passes before anything else looks at it.
#include "shell/browser/request_checks.hpp"

#include <algorithm>
#include <string>

#include "platform/utf8.hpp"

namespace quillmark {
namespace {

// Judges a request by its header values and body text alone: the functions keep no state and
// answer a bool, a view or an Error. They can be called in any order, except that is_same_origin
// relies on a host that is_allowed_host has already accepted. Views that come back point into the
// caller's header, so a cookie value lives no longer than that text. Letter case is folded for
// ASCII only, whatever the locale. A body goes through the text checks first, then the parser, and
// last the test for an object.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

bool is_allowed_host(std::string_view host, std::uint16_t port) {
    // The colon belongs to the suffix, so the whole port must match: for port 8080,
    // "localhost:8080" leaves "localhost", while "localhost:18080" and a bare "localhost" are
    // refused.
    const std::string suffix = ":" + std::to_string(port);
    if (!host.ends_with(suffix))
        return false;
    std::string_view name = host.substr(0, host.size() - suffix.size());
    return name == "127.0.0.1" || equals_ignoring_case(name, "localhost");
}

bool is_same_origin(std::string_view origin, std::string_view host) {
    return origin.starts_with("http://") && equals_ignoring_case(origin.substr(7), host);
}

namespace {

bool has_media_type(std::string_view content_type, std::string_view wanted) {
    // Without a semicolon find answers npos and substr keeps the whole text. "Application/JSON ;
    // charset=utf-8" is cut and trimmed to "Application/JSON".
    std::string_view media = trim(content_type.substr(0, content_type.find(';')));
    return equals_ignoring_case(media, wanted);
}

} // namespace

bool is_json_content_type(std::string_view content_type) {
    return has_media_type(content_type, "application/json");
}

bool is_bytes_content_type(std::string_view content_type) {
    return has_media_type(content_type, "application/octet-stream");
}

bool is_identity_coding(std::string_view content_encoding) {
    const std::string_view coding = trim(content_encoding);
    return coding.empty() || equals_ignoring_case(coding, "identity");
}

std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
    std::optional<std::string_view> found;
    while (!header.empty()) {
        const auto semicolon = header.find(';');
        const std::string_view pair = trim(header.substr(0, semicolon));
        // The header moves past this pair before any `continue` below, so a skipped pair cannot
        // stall the loop.
        header =
            semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos || trim(pair.substr(0, equals)) != name)
            continue;
        // A second match ends the search without a value, even when both values are equal.
        if (found)
            return std::nullopt;
        // The pair is split at its first '=' only, so "a=b=c" gives the value "b=c".
        found = trim(pair.substr(equals + 1));
    }
    return found;
}

bool if_none_match_names(std::string_view header, std::string_view etag) {
    constexpr std::string_view blanks = " \t";
    while (!header.empty()) {
        const auto comma = header.find(',');
        std::string_view tag = header.substr(0, comma);
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        const auto first = tag.find_first_not_of(blanks);
        if (first == std::string_view::npos)
            continue;
        // The blank-only case was skipped above, so find_last_not_of finds a character here.
        tag = tag.substr(first, tag.find_last_not_of(blanks) - first + 1);
        if (tag.starts_with("W/"))
            tag.remove_prefix(2);
        // An empty `etag` is matched by "*" alone.
        if (tag == "*" || (!etag.empty() && tag == etag))
            return true;
    }
    return false;
}

std::expected<Json, Error> read_request_object(std::string_view body, std::string_view what) {
    const std::string kind(what);
    if (!is_valid_utf8(body))
        return reject(ErrorCode::InvalidArgs,
                      kind + " is UTF-8 text; this one holds bytes that are not UTF-8.");
    // The depth is measured on the text, before the parser builds a value from it.
    if (json_nesting_depth(body) > max_json_depth) {
        return reject(ErrorCode::InvalidArgs, kind + " nests arrays and objects at most " +
                                                  std::to_string(max_json_depth) + " levels deep.");
    }
    // The parser would stop at a NUL byte and ignore the rest.
    if (auto nul = body.find('\0'); nul != std::string_view::npos) {
        // The place is counted from one: a NUL at offset 0 is reported as byte 1.
        return reject(ErrorCode::InvalidArgs,
                      kind + " is a JSON object; this text is not valid JSON (byte " +
                          std::to_string(nul + 1) + ").");
    }
    Json value;
    try {
        value = Json::parse(body);
    } catch (const nlohmann::json::out_of_range &) {
        // A number such as 1e999 is valid syntax but overflows a double, which the library throws
        // as out_of_range, not parse_error.
        return reject(ErrorCode::InvalidArgs, kind + " holds a number out of range.");
    } catch (const nlohmann::json::parse_error &error) {
        // The parser's own text may quote the offending bytes; only its verdict is taken.
        if (std::string_view(error.what()).find("surrogate U+") != std::string_view::npos) {
            // This case is known only by the wording of the library's message; with other wording
            // it would be answered as the syntax error below.
            return reject(ErrorCode::InvalidArgs,
                          kind + " holds a lone surrogate escape (\\uD800 to \\uDFFF unpaired).");
        }
        return reject(ErrorCode::InvalidArgs,
                      kind + " is a JSON object; this text is not valid JSON (byte " +
                          std::to_string(error.byte) + ").");
    } catch (const nlohmann::json::exception &) {
        return reject(ErrorCode::InvalidArgs, kind + " is a JSON object.");
    }
    // Texts such as "[]" or "3" parse without an exception and are turned away here.
    if (!value.is_object())
        return reject(ErrorCode::InvalidArgs, kind + " is a JSON object.");
    return value;
}

} // namespace quillmark
