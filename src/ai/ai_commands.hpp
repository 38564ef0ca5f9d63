// The AI commands: one request for the signed-in user, the state or stop of a long one, and the
// credit balance. The service's JSON answers pass through unchanged.
#pragma once

#include <string>
#include <string_view>

#include "bridge/command.hpp"

namespace quillmark {

inline constexpr std::string_view ai_refusal_text =
    "Quillmark AI commands are only for the app's own windows.";

// The store key of the document that keeps a recoverable request's messages (see
// desktop_ai_respond); the page reads it to send a journaled request again, and removes it with
// the request's journal record.
[[nodiscard]] std::string ai_pending_messages_key(std::string_view request_id);

inline constexpr std::string_view invalid_ai_image_text =
    "A screenshot for Quillmark AI must be a PNG, JPEG or WebP image.";

// `requestId`, `mime` and the request's bytes: keeps one screenshot of a journaled request as a
// file of its own, off the store's command queue, and answers its name (see is_ai_image_name),
// by which the request's messages refer to it. Keeping the same bytes again writes nothing.
CommandResult keep_ai_image(const Args &args, CallContext &ctx);

// `requestId`: removes every screenshot kept for that request; none is success.
CommandResult forget_ai_images(const Args &args, CallContext &ctx);

// Sends one request. A recoverable one has its messages kept under ai_pending_messages_key first
// (unless they are there already); when they cannot be kept nothing is sent. Image references
// in the messages, screenshots kept with keep_ai_image or stored with a profile's trades (see
// stored_screenshot_path), are kept as they are and sent as the images' data, read on this
// command's worker; a reference outside its folder refuses the request before anything is read.
// It waits for its answer in one of the calling window's places (ai_places.hpp; none free: Busy),
// and a stop of the request, the window going or the process ending ends the wait at once.
CommandResult desktop_ai_respond(const Args &args, CallContext &ctx);
// `requestId`, `action` ("status" or "stop"): the service's answer. A stop the service answered
// ends that request's wait (stop_ai_request), which then answers with the stop's answer.
CommandResult desktop_ai_job(const Args &args, CallContext &ctx);
CommandResult desktop_ai_credit_balance(const Args &args, CallContext &ctx);

} // namespace quillmark
