// The account service's replies, read strictly.
#include "desktop_auth/account_replies.hpp"

#include <array>
#include <charconv>
#include <limits>

namespace quillmark {
namespace {

// A service answer that does not read as what it should be.
std::unexpected<Error> damaged(std::string text) {
    // `reject` gets the Damaged kind here for the device sign-in readers below, so each of their
    // reasons comes back as a malformed answer and not as a refusal.
    return reject(ErrorCode::Damaged, std::move(text));
}

// One less than the largest millisecond time a page's Date can hold.
constexpr std::int64_t latest_reset_ms = 8'639'999'999'999'999;

// Takes 1 to 100 characters of lower-case letters, digits and underscores. map_account_error
// passes an accepted code on as its error text, so this test keeps free wording from the service
// out of it: `session_expired` passes, while `Session expired` fails at the capital S.
bool is_service_code(const Json &value) {
    if (!value.is_string())
        return false;
    // The string test has to come first, because get_ref throws when the value holds another type.
    const auto &text = value.get_ref<const std::string &>();
    if (text.empty() || text.size() > 100)
        return false;
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

// Reads `balance.resetsAt` from a body the caller has already found to be an object. A missing
// step, a value that is no whole number or one out of range all give nullopt, and
// map_account_error then answers with the bare code instead of failing.
std::optional<std::int64_t> credit_reset_time(const Json &body) {
    auto balance = body.find("balance");
    if (balance == body.end() || !balance->is_object())
        return std::nullopt;
    auto resets = balance->find("resetsAt");
    if (resets == balance->end())
        return std::nullopt;
    std::optional<std::int64_t> ms = whole_number(*resets);
    // Zero and negative times are dropped along with those past the limit, so a time that gets
    // through can be appended after the colon as plain digits.
    if (!ms || *ms < 1 || *ms > latest_reset_ms)
        return std::nullopt;
    return ms;
}

// The parser's own message is copied out just when the caller passes `error`: read_poll_reply does
// and shows it, map_account_error leaves it out and uses a fixed text.
std::optional<Json> parse_reply_body(std::string_view body, std::string *error = nullptr) {
    auto parsed = parse_json_limited(body);
    if (!parsed) {
        if (error)
            *error = parsed.error().message;
        return std::nullopt;
    }
    return std::move(*parsed);
}

// Accepts integers that fit in 64 signed bits. A number written with a fraction, even 5.0, is
// stored as floating point and so ends in the type error at the bottom.
std::expected<std::int64_t, Error> read_whole(const Json &value, std::string_view key) {
    // Unsigned has to be tested before is_number_integer, which is true for unsigned values as
    // well. 9223372036854775808, one above the signed maximum, is refused here; through the branch
    // below it would turn negative.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return damaged("invalid value: integer `" + value.dump() + "`, expected i64 for `" +
                           std::string(key) + "`");
        }
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return damaged("invalid type: " + value.dump() + ", expected i64 for `" + std::string(key) +
                   "`");
}

std::expected<std::string, Error> read_text(const Json &value, std::string_view key) {
    if (!value.is_string())
        return damaged("invalid type: " + value.dump() + ", expected a string for `" +
                       std::string(key) + "`");
    return value.get<std::string>();
}

// The order is a contract: it is the order of the values in an array reply and the index
// start_from_fields uses, with three texts first and two numbers after them. Moving a key means
// changing both loops there.
constexpr std::array<std::string_view, 5> start_keys = {"deviceCode", "userCode", "verificationUri",
                                                        "expiresIn", "interval"};

// All five pointers must be set and stand in start_keys order. They point into the caller's JSON
// value, which has to outlive the call. The first field of the wrong type ends the reading, so no
// partly filled record is returned.
std::expected<DeviceAuthorizationStart, Error>
start_from_fields(const std::array<const Json *, 5> &fields) {
    DeviceAuthorizationStart start;
    std::string *texts[] = {&start.device_code, &start.user_code, &start.verification_uri};
    for (std::size_t i = 0; i < 3; ++i) {
        auto text = read_text(*fields[i], start_keys[i]);
        if (!text)
            return std::unexpected(text.error());
        *texts[i] = std::move(*text);
    }
    // Numbers begin at index 3: i = 0 reads `expiresIn` from fields[3] and i = 1 reads `interval`
    // from fields[4]. Their sign and size are not judged here beyond fitting the type.
    std::int64_t *numbers[] = {&start.expires_in, &start.interval};
    for (std::size_t i = 0; i < 2; ++i) {
        QUILLMARK_TRY(number, read_whole(*fields[3 + i], start_keys[3 + i]));
        *numbers[i] = number;
    }
    return start;
}

// One known sign-up refusal. The views point at string literals, so they stay valid for the whole
// run.
struct SignupMessage {
    std::string_view code;
    std::string_view message;
    bool ineligible_email;
};

// Codes are compared exactly, including case. Three different entries share the text "Use another
// email." with different flags, so a reader of the answer has to go by `ineligibleEmail` and not
// by the wording.
constexpr SignupMessage signup_messages[] = {
    {"username_reserved", "Choose a username that does not contain Quillmark.", false},
    {"email_unavailable", "Verification email is temporarily unavailable. Please try again later.",
     false},
    {"signup_unavailable", "Use another email.", true},
    {"verification_unavailable", "Use another email.", true},
    {"USER_ALREADY_EXISTS", "Use another email.", false},
    {"USER_ALREADY_EXISTS_USE_ANOTHER_EMAIL", "Use another email.", false},
    {"USERNAME_IS_ALREADY_TAKEN", "That username is already taken. Choose another.", false},
    {"desktop_connection_expired", "The desktop connection expired. Start again in Quillmark.",
     false},
    {"terms_acceptance_required",
     "The Terms have changed. Go back and open account creation again to review them.", false},
};

} // namespace

// The body is parsed before the status is looked at, so a body that is not JSON is Damaged under
// any status: an HTML page sent with 502 gives the invalid-response text, not Unreachable.
std::expected<Json, Error> map_account_error(const AccountReply &reply) {
    std::optional<Json> body = parse_reply_body(reply.body);
    if (!body)
        return reject(ErrorCode::Damaged, std::string(invalid_account_reply_text));
    if (reply.status >= 200 && reply.status <= 299)
        return std::move(*body);
    if (body->is_object()) {
        auto error = body->find("error");
        if (error != body->end() && is_service_code(*error)) {
            // A reference into `body`, which stays alive until the function returns; the reject
            // calls build their text from it before then.
            const auto &code = error->get_ref<const std::string &>();
            if (code == "ai_cycle_usage_limit_reached") {
                // With resetsAt 1750000000000 the error text becomes
                // `ai_cycle_usage_limit_reached:1750000000000`, of kind Refused whatever the error
                // status. Without a usable time, control falls through to the bare code below.
                if (auto resets = credit_reset_time(*body))
                    return reject(ErrorCode::Refused, code + ":" + std::to_string(*resets));
            }
            // A code with a server error status is the service failing, not refusing: the page
            // keeps a saved session unchecked rather than taking it as refused.
            return reject(reply.status >= 500 ? ErrorCode::Unreachable : ErrorCode::Refused, code);
        }
    }
    // Reached when the JSON is no object, or its `error` is absent or not a short code. The
    // service's own wording is dropped in favour of the fixed text.
    return std::unexpected(std::string(failed_account_request_text));
}

std::expected<DeviceAuthorizationStart, Error> read_device_authorization_start(const Json &value) {
    std::array<const Json *, 5> fields{};
    if (value.is_array()) {
        // An array has no names to match values by, so its length must be exact. In an object, by
        // contrast, extra keys are ignored.
        if (value.size() != 5)
            return damaged("invalid length " + std::to_string(value.size()) +
                           ", expected 5 values");
        for (std::size_t i = 0; i < 5; ++i)
            fields[i] = &value[i];
        return start_from_fields(fields);
    }
    if (!value.is_object())
        return damaged("expected a DeviceAuthorizationStart object");
    // Keys are looked up in start_keys order, so when several are missing the error names the
    // first of them. The pointers kept here refer to `value` itself, without copying.
    for (std::size_t i = 0; i < 5; ++i) {
        auto found = value.find(start_keys[i]);
        if (found == value.end())
            return damaged("missing field `" + std::string(start_keys[i]) + "`");
        fields[i] = &*found;
    }
    return start_from_fields(fields);
}

// The key names must stay equal to start_keys, so that read_device_authorization_start can read
// this object back.
Json device_authorization_start_json(const DeviceAuthorizationStart &start) {
    Json out = Json::object();
    out["deviceCode"] = start.device_code;
    out["userCode"] = start.user_code;
    out["verificationUri"] = start.verification_uri;
    out["expiresIn"] = start.expires_in;
    out["interval"] = start.interval;
    return out;
}

// Unlike map_account_error, an error status is an ordinary value here and not an Error, so the
// caller finds the outcome of a poll in `status`. The Error path is left for a body that cannot be
// parsed, even one sent with 202.
std::expected<Json, Error> read_poll_reply(const AccountReply &reply) {
    std::string error;
    std::optional<Json> body = parse_reply_body(reply.body, &error);
    if (!body)
        return reject(ErrorCode::Damaged,
                      "Quillmark account service returned an invalid response: " + error);
    // 202 lies inside the 2xx range, so it must be tested before the next line; otherwise the body
    // would be returned in place of `pending`.
    if (reply.status == 202)
        return Json{{"status", "pending"}};
    if (reply.status >= 200 && reply.status <= 299)
        return std::move(*body);
    // Stays `failed` unless the body is an object with a text `error`. A 400 with {"error":
    // "expired"} gives {"status": "expired"}; any string is taken, without the is_service_code
    // test.
    Json status = "failed";
    if (body->is_object()) {
        auto code = body->find("error");
        if (code != body->end() && code->is_string())
            status = *code;
    }
    return Json{{"status", std::move(status)}};
}

std::int64_t signup_retry_after(const std::optional<std::string> &header) {
    constexpr std::int64_t fallback = 60;
    if (!header)
        return fallback;
    std::string_view text = *header;
    // Where char is signed, bytes above 0x7f are negative and fall under the first comparison.
    // Spaces and tabs get past this loop but stop from_chars, so `30 s` still gives 60.
    for (char c : text) {
        if (c != '\t' && (c < 0x20 || c > 0x7e))
            return fallback;
    }
    // from_chars accepts no plus sign, so one is removed: `+120` gives 120, while `++5` and a lone
    // `+` give 60.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return fallback;
    std::uint64_t seconds = 0;
    auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The number must parse, reach the end of the text and fit the signed result. `1.5` stops at
    // the point, a date fails at its first letter, and both give 60; `0` is a valid wait of 0.
    if (problem != std::errc() || end != text.data() + text.size() ||
        seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return fallback;
    }
    return static_cast<std::int64_t>(seconds);
}

Json signup_refusal(long status, const Json &body, std::int64_t retry_after) {
    std::optional<std::string> code;
    if (body.is_object()) {
        // `code` is preferred to `error`, but a `code` that is not a string is passed over and
        // `error` still gets its chance.
        for (const char *key : {"code", "error"}) {
            auto found = body.find(key);
            if (found != body.end() && found->is_string()) {
                code = found->get<std::string>();
                break;
            }
        }
    }
    std::string_view message =
        status == 429 ? "Too many attempts. Please wait before trying again."
                      : "Could not complete this request. Check your details or use Sign in if "
                        "you already have an account.";
    bool ineligible = false;
    // A known code replaces the text chosen by status, even for 429. A 429 with
    // `email_unavailable` and a wait of 30 therefore shows the email text and still carries
    // retryAfter 30; under any other status retryAfter is 0.
    for (const SignupMessage &known : signup_messages) {
        if (code && *code == known.code) {
            message = known.message;
            ineligible = known.ineligible_email;
            break;
        }
    }
    return Json{{"ok", false},
                {"message", message},
                {"ineligibleEmail", ineligible},
                {"retryAfter", status == 429 ? retry_after : 0}};
}

bool is_valid_user_code(std::string_view code) {
    // I, O, 0 and 1 are left out, and lower case is not converted. `ABCD-2345` passes; `ABCD-1234`
    // fails at the 1. The length is tested first, so code[4] exists.
    constexpr std::string_view alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    if (code.size() != 9 || code[4] != '-')
        return false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (i != 4 && alphabet.find(code[i]) == std::string_view::npos)
            return false;
    }
    return true;
}

} // namespace quillmark
