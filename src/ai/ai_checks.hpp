// The AI commands' argument checks and the respond request's body: pure functions of what the
// page sent, so they are fuzzed directly.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/json.hpp"

namespace quillmark {

inline constexpr std::string_view invalid_ai_request_text = "Invalid AI request.";
inline constexpr std::string_view invalid_ai_job_text = "Invalid AI job request.";
inline constexpr std::string_view unreachable_ai_text =
    "Could not reach Quillmark AI: check your connection and retry the same request to check for "
    "a saved answer.";

// 32 to 40 characters, each a hexadecimal digit (either case) or "-".
[[nodiscard]] bool is_ai_request_id(std::string_view id);
// "low", "high" or "max", exactly.
[[nodiscard]] bool is_ai_effort(std::string_view effort);
// One of the eight features the service meters, exactly.
[[nodiscard]] bool is_ai_feature(std::string_view feature);
// "status" or "stop", exactly.
[[nodiscard]] bool is_ai_job_action(std::string_view action);

// How long a whole respond request may take: 480 s at effort "max", 210 s otherwise.
[[nodiscard]] std::chrono::milliseconds ai_respond_limit(std::string_view effort);

// What a respond call asks for, as the page sent it.
struct AiRespondRequest {
    std::string request_id;
    std::string effort;
    std::string feature;
    Json messages; // passed on unchanged
    std::optional<std::string> parent_request_id;
    std::optional<std::string> parent_analysis;
    bool recoverable = false;
};

// The effort, feature, request id and message list (an array) hold; otherwise
// invalid_ai_request_text.
[[nodiscard]] bool is_valid_ai_respond(const AiRespondRequest &request);

// The body sent to the service: requestId, effort, feature, messages, parentRequestId,
// parentAnalysis, recoverable, in that order (absent parents as null). Moves the messages out.
[[nodiscard]] Json ai_respond_body(AiRespondRequest &&request);

// A request's screenshots are kept as files beside its journal record and named in its messages
// by reference: an image part's `source` holds `image` (the file's name) instead of `data`.
// The name is the SHA-256 of the bytes (64 lower-case hexadecimal digits), "." and the
// extension of the type ("png", "jpg" or "webp").
[[nodiscard]] bool is_ai_image_name(std::string_view name);

// The extension a kept screenshot of `mime` ("image/png", "image/jpeg" or "image/webp") takes,
// or nothing for another type.
[[nodiscard]] std::optional<std::string_view> ai_image_extension(std::string_view mime);

// Replaces every image reference in `messages` (the parts of each message's `content` list) by
// the base64 `data` of the bytes `read` answers for its name, so the service receives images as
// the page first gave them. A reference that is not a kept screenshot's name, or one `read`
// cannot answer, fails with invalid_ai_request_text and leaves `messages` partly replaced.
using AiImageReader = std::function<std::expected<std::string, std::string>(std::string_view)>;
[[nodiscard]] std::expected<void, std::string> inline_ai_images(Json &messages,
                                                                const AiImageReader &read);

// The service path of a job action: "/api/me/ai/requests/" + id + "/" + action.
[[nodiscard]] std::string ai_job_path(std::string_view request_id, std::string_view action);

} // namespace quillmark
