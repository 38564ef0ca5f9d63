// The AI commands' argument checks and the respond request's body: pure functions of what the
// page sent, so they are fuzzed directly.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/json.hpp"
#include "platform/error.hpp"

namespace quillmark {

inline constexpr std::string_view invalid_ai_request_text = "Invalid AI request.";
inline constexpr std::string_view invalid_ai_job_text = "Invalid AI job request.";
inline constexpr std::string_view unreachable_ai_text =
    "Could not reach Quillmark AI: check your connection and retry the same request to check for "
    "a saved answer.";

inline constexpr std::string_view repeated_ai_image_text =
    "An AI request may name each screenshot only once.";
inline constexpr std::string_view too_many_ai_image_bytes_text =
    "The screenshots of one AI request may take at most 64 MB together.";
inline constexpr std::string_view too_many_ai_requests_text =
    "Quillmark AI is already answering several requests; retry when one has finished.";
// The most screenshot bytes one respond request sends (before base64).
inline constexpr std::uint64_t ai_max_image_bytes = std::uint64_t{64} << 20;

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

// The effort, feature, request id and message list (an array) hold, and the list's image
// references are valid (has_valid_ai_image_refs); otherwise invalid_ai_request_text.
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

// A screenshot stored with a trade of a profile, named in an image part's `source` as `stored`:
// {profileId, path}, `path` relative to the screenshots folder as the store answered it when the
// screenshot was saved ("<profile>/<trade>/<name>"). Answers that relative path when it lies in
// the profile's own folder: its first segment is the profile's folder name (its sanitised id),
// then at least two more, each of ASCII letters, digits, "-", "_" and "." and none beginning
// with "."; nothing for anything else, so no name from the page reaches outside that folder.
[[nodiscard]] std::optional<std::string> stored_screenshot_path(const Json &stored);

// Every image reference in `messages` (`image` or `stored` in the `source` of a part of a
// message's `content` list) names what it may: a kept screenshot's name or a stored screenshot
// of the profile it names. Nothing is read.
[[nodiscard]] bool has_valid_ai_image_refs(const Json &messages);

// Reads an image's bytes: a kept screenshot by its name, or a stored one by the relative path
// stored_screenshot_path answered.
using AiImageReader = std::function<std::expected<std::string, Error>(std::string_view)>;
// The size of an image in bytes, without reading it.
using AiImageSizer = std::function<std::expected<std::uint64_t, Error>(std::string_view)>;
struct AiImageReaders {
    AiImageReader kept;
    AiImageReader stored;
    AiImageSizer kept_size;
    AiImageSizer stored_size;
};

// The text of ai_respond_body with every image reference in the messages replaced by the
// base64 `data` of the bytes its reader answers (after the source's other members), so the
// service receives images as the page first gave them. Each screenshot is read once and encoded
// straight into the text, which is sized before it is written: no base64 text of one is held in
// a JSON value, escaped or copied as the text grows. A reference that fails its check (see
// has_valid_ai_image_refs), or one its reader cannot answer, fails with invalid_ai_request_text;
// a screenshot named twice fails with repeated_ai_image_text, and screenshots whose sizes
// together pass `max_image_bytes` with too_many_ai_image_bytes_text, both before any is read.
[[nodiscard]] std::expected<std::string, Error>
ai_respond_body_text(AiRespondRequest &&request, const AiImageReaders &read,
                     std::uint64_t max_image_bytes = ai_max_image_bytes);

// The service path of a job action: "/api/me/ai/requests/" + id + "/" + action.
[[nodiscard]] std::string ai_job_path(std::string_view request_id, std::string_view action);

} // namespace quillmark
