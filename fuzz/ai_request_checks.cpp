// Fuzzes the AI commands' argument checks and the respond body built from them. The input is
// "<request id>\n<effort>\n<feature>\n<messages as JSON>"; missing lines are empty. An accepted
// request id is 32 to 40 characters of hexadecimal digits and "-", and an accepted request's body
// holds its seven keys in their order with the messages unchanged. Image references in the
// messages are written into the body's text as data through readers that check every name and
// stored path they are asked for.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "ai/ai_checks.hpp"
#include "fuzz_input.hpp"

namespace quillmark::fuzz_targets::ai_request_checks {

int run(const std::uint8_t *data, std::size_t size) {
    using fuzzing::next_line;
    using fuzzing::property_broken;
    std::string_view rest = fuzzing::as_text(data, size);
    const std::string_view id = next_line(rest);
    const std::string_view effort = next_line(rest);
    const std::string_view feature = next_line(rest);
    auto messages = parse_json_limited(rest);

    const bool id_ok = is_ai_request_id(id);
    if (id_ok != (id.size() >= 32 && id.size() <= 40 && std::ranges::all_of(id, [](char c) {
                      return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                             (c >= 'A' && c <= 'F');
                  }))) {
        property_broken();
    }
    if (is_ai_effort(effort) && ai_respond_limit(effort).count() <= 0)
        property_broken();
    if (!messages)
        return 0;
    AiRespondRequest request{.request_id = std::string(id),
                             .effort = std::string(effort),
                             .feature = std::string(feature),
                             .messages = *messages,
                             .parent_request_id = std::nullopt,
                             .parent_analysis = std::string(effort),
                             .recoverable = size % 2 == 0};
    if (!is_valid_ai_respond(request))
        return 0;
    if (!id_ok || !is_ai_effort(effort) || !is_ai_feature(feature) || !messages->is_array())
        property_broken();
    AiRespondRequest copy = request;
    const Json body = ai_respond_body(std::move(copy));
    if (body.size() != 7 || body.begin().key() != "requestId" || body["messages"] != *messages ||
        !body["parentRequestId"].is_null() || body["parentAnalysis"] != effort) {
        property_broken();
    }
    // Image references: every accepted one is a kept screenshot's name or a stored screenshot's
    // path inside its profile's folder. The body's text is the body's JSON with every reference
    // replaced by data, and no reference left; a reader that fails refuses the request.
    auto read_kept = [](std::string_view name) -> std::expected<std::string, Error> {
        if (!is_ai_image_name(name) || name.find('/') != std::string_view::npos)
            property_broken();
        return std::string(name.substr(0, 3));
    };
    auto read_stored = [](std::string_view path) -> std::expected<std::string, Error> {
        if (path.empty() || path.front() == '/' || path.front() == '.' ||
            path.find("/.") != std::string_view::npos ||
            path.find("//") != std::string_view::npos ||
            path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos)
            property_broken();
        return std::string(path.substr(0, 3));
    };
    auto refuse = [](std::string_view) -> std::expected<std::string, Error> {
        return std::unexpected(std::string("no file"));
    };
    auto size_of = [](std::string_view) -> std::expected<std::uint64_t, Error> { return 3; };
    auto refuse_size = [](std::string_view) -> std::expected<std::uint64_t, Error> {
        return std::unexpected(std::string("no file"));
    };
    AiRespondRequest unread = request;
    auto text =
        ai_respond_body_text(std::move(request), {read_kept, read_stored, size_of, size_of});
    // Accepted references that are answered are never refused, but for one named twice.
    if (!text && text.error() == repeated_ai_image_text)
        return 0;
    if (!text)
        property_broken();
    const Json sent = Json::parse(*text);
    if (sent.size() != 7 || sent.begin().key() != "requestId")
        property_broken();
    for (const Json &message : sent["messages"]) {
        if (!message.is_object() || !message.contains("content") || !message["content"].is_array())
            continue;
        for (const Json &part : message["content"]) {
            if (part.is_object() && part.contains("source") && part["source"].is_object() &&
                (part["source"].contains("image") || part["source"].contains("stored")))
                property_broken(); // a reference was left behind
        }
    }
    // Without references the text is the body's own.
    if (ai_respond_body_text(std::move(unread), {refuse, refuse, refuse_size, refuse_size}) &&
        sent != body)
        property_broken();
    if (ai_job_path(id, "stop").size() !=
        std::string_view("/api/me/ai/requests//stop").size() + id.size()) {
        property_broken();
    }
    return 0;
}

} // namespace quillmark::fuzz_targets::ai_request_checks
