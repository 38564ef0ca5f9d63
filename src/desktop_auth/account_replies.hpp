// Reading the account service's replies: the shared error mapping, the device sign-in records and
// the sign-up answers. Pure functions of the reply, so they are fuzzed directly.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/json.hpp"
#include "platform/error.hpp"

namespace quillmark {

// A reply larger than the service may send: it came, so the connection is not to blame.
inline constexpr std::string_view too_large_account_reply_text =
    "Quillmark's service sent an answer larger than the app accepts (8 MB); nothing was taken "
    "from it.";
inline constexpr std::string_view invalid_account_reply_text =
    "Quillmark account service returned an invalid response. Please try again.";
inline constexpr std::string_view failed_account_request_text =
    "Quillmark account service request failed. Please try again.";

// A reply as the host reads it: its status and whole body.
struct AccountReply {
    long status = 0;
    std::string_view body;
};

// The reply's JSON value on a 2xx status; otherwise the service's own short code (the AI credit
// limit with its reset time as "ai_cycle_usage_limit_reached:<ms>") or one of the two texts
// above.
[[nodiscard]] std::expected<Json, Error> map_account_error(const AccountReply &reply);

// The service's answer to the start of a device sign-in, and the reply to the page.
struct DeviceAuthorizationStart {
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    std::int64_t expires_in = 0;
    std::int64_t interval = 0;
};

// From an object with the five camelCase keys (each exactly once; others ignored) or an array of
// the five values in order; the error is the reader's reason.
[[nodiscard]] std::expected<DeviceAuthorizationStart, Error>
read_device_authorization_start(const Json &value);
[[nodiscard]] Json device_authorization_start_json(const DeviceAuthorizationStart &start);

// A poll reply read whatever its status: 202 is pending, another 2xx the body, an error status
// {"status": its `error` text or "failed"}. A body that is not JSON answers
// "Quillmark account service returned an invalid response: " and the parser's text.
[[nodiscard]] std::expected<Json, Error> read_poll_reply(const AccountReply &reply);

// The sign-up's wait after a refusal: a whole decimal number of seconds (an optional "+"), made
// only of tabs and visible ASCII characters, else 60.
[[nodiscard]] std::int64_t signup_retry_after(const std::optional<std::string> &header);

// The page's answer to a sign-up action the service refused with `status`:
// {ok: false, message, ineligibleEmail, retryAfter}.
[[nodiscard]] Json signup_refusal(long status, const Json &body, std::int64_t retry_after);

// True for four letters of the code alphabet, "-", four more.
[[nodiscard]] bool is_valid_user_code(std::string_view code);

} // namespace quillmark
