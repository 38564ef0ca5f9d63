// The AI commands' argument checks and request shapes.
#include "ai/ai_checks.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>

#include "platform/base64.hpp"

namespace quillmark {
namespace {

constexpr std::array<std::string_view, 3> efforts = {"low", "high", "max"};
constexpr std::array<std::string_view, 8> features = {
    "ai_request",   "coach_deep",     "analyze_all",    "trader_summary",
    "auto_summary", "trade_analysis", "trade_followup", "rule_maker"};
constexpr std::array<std::string_view, 2> job_actions = {"status", "stop"};

bool is_one_of(std::string_view text, std::span<const std::string_view> names) {
    return std::ranges::find(names, text) != names.end();
}

Json text_or_null(std::optional<std::string> &&text) {
    return text ? Json(std::move(*text)) : Json(nullptr);
}

} // namespace

bool is_ai_request_id(std::string_view id) {
    return id.size() >= 32 && id.size() <= 40 && std::ranges::all_of(id, [](char c) {
               return c == '-' || std::isxdigit(static_cast<unsigned char>(c));
           });
}

bool is_ai_effort(std::string_view effort) { return is_one_of(effort, efforts); }

bool is_ai_feature(std::string_view feature) { return is_one_of(feature, features); }

bool is_ai_job_action(std::string_view action) { return is_one_of(action, job_actions); }

std::chrono::milliseconds ai_respond_limit(std::string_view effort) {
    return effort == "max" ? std::chrono::seconds(480) : std::chrono::seconds(210);
}

bool is_valid_ai_respond(const AiRespondRequest &request) {
    return is_ai_effort(request.effort) && is_ai_feature(request.feature) &&
           is_ai_request_id(request.request_id) && request.messages.is_array();
}

Json ai_respond_body(AiRespondRequest &&request) {
    Json body = Json::object();
    body["requestId"] = std::move(request.request_id);
    body["effort"] = std::move(request.effort);
    body["feature"] = std::move(request.feature);
    body["messages"] = std::move(request.messages);
    body["parentRequestId"] = text_or_null(std::move(request.parent_request_id));
    body["parentAnalysis"] = text_or_null(std::move(request.parent_analysis));
    body["recoverable"] = request.recoverable;
    return body;
}

bool is_ai_image_name(std::string_view name) {
    constexpr std::size_t digest = 64;
    if (name.size() <= digest + 1 || name[digest] != '.')
        return false;
    const std::string_view extension = name.substr(digest + 1);
    return (extension == "png" || extension == "jpg" || extension == "webp") &&
           std::ranges::all_of(name.substr(0, digest), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::optional<std::string_view> ai_image_extension(std::string_view mime) {
    if (mime == "image/png")
        return "png";
    if (mime == "image/jpeg")
        return "jpg";
    if (mime == "image/webp")
        return "webp";
    return std::nullopt;
}

std::expected<void, std::string> inline_ai_images(Json &messages, const AiImageReader &read) {
    const auto refused = [] { return std::unexpected(std::string(invalid_ai_request_text)); };
    if (!messages.is_array())
        return {};
    for (Json &message : messages) {
        auto content = message.is_object() ? message.find("content") : message.end();
        if (!message.is_object() || content == message.end() || !content->is_array())
            continue;
        for (Json &part : *content) {
            auto source = part.is_object() ? part.find("source") : part.end();
            if (!part.is_object() || source == part.end() || !source->is_object())
                continue;
            auto name = source->find("image");
            if (name == source->end())
                continue;
            if (!name->is_string() || !is_ai_image_name(name->get_ref<const std::string &>()))
                return refused();
            auto bytes = read(name->get_ref<const std::string &>());
            if (!bytes)
                return refused();
            source->erase(name);
            (*source)["data"] = base64_encode(*bytes);
        }
    }
    return {};
}

std::string ai_job_path(std::string_view request_id, std::string_view action) {
    std::string path = "/api/me/ai/requests/";
    path.append(request_id).append("/").append(action);
    return path;
}

} // namespace quillmark
