// The sign-up actions and the survey.
#include "desktop_auth/signup_commands.hpp"

#include <algorithm>
#include <chrono>

#include "bridge/settings.hpp"
#include "desktop_auth/account_http.hpp"
#include "desktop_auth/account_replies.hpp"
#include "desktop_auth/account_requests.hpp"
#include "desktop_auth/account_state.hpp"

namespace quillmark {
namespace {

// Turns the page's sign-up actions into requests to the account service and narrows each reply to
// the few values the page needs. Policy and eligibility can be asked at any time, while resend and
// register need the device code of the sign-in attempt in the shared slot, so a start must have
// been answered first. The slot is locked only while that code is copied, not during the request.
// The survey instead uses the saved session, and checks after its request that the session is
// still the same.
constexpr std::string_view new_connection_text = "Start a new computer connection and try again.";

// A payload that is no object, a missing key and a value of another type all give an empty string,
// so callers need no checks of their own and the service judges the empty field.
std::string text_member(const Json &payload, const char *key) {
    if (!payload.is_object())
        return {};
    auto found = payload.find(key);
    return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Like `text_member` but keeps the value's type, with null for a missing one; callers can thus
// tell true from the text "true".
Json value_member(const Json &payload, const char *key) {
    if (!payload.is_object())
        return Json(nullptr);
    auto found = payload.find(key);
    return found != payload.end() ? *found : Json(nullptr);
}

// Strips spaces and the characters from tab to carriage return at both ends. Text that is all
// blank is used up by the first loop, so the second does not run and the result is empty.
std::string trim_blank(std::string text) {
    auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(text[start]))
        ++start;
    return text.substr(start);
}

// Lowers only A to Z, byte by byte and whatever the locale, so the bytes of a multi-byte UTF-8
// character stay as they are: " AnNÉ " becomes "annÉ".
std::string email_of(const Json &payload) {
    std::string email = trim_blank(text_member(payload, "email"));
    std::ranges::transform(email, email.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return email;
}

// The device code of the current attempt, when the payload names it.
std::expected<std::string, Error> attempt_device_code(AccountState &account, const Json &payload) {
    // Checked before any lock is taken; `desktop_signup` later puts this same text into the
    // callback path.
    if (!is_valid_user_code(text_member(payload, "userCode")))
        return reject(ErrorCode::Conflict, std::string(new_connection_text));
    QUILLMARK_TRY(locks, lock_state_and_slot(account));
    if (!account.slot)
        return reject(ErrorCode::Conflict, std::string(new_connection_text));
    // A missing id reads as null and is refused like a wrong one, so a form left over from an
    // earlier attempt cannot act on the current one.
    const Json attempt = value_member(payload, "attemptId");
    if (!attempt.is_string() || attempt.get<std::string>() != account.slot->attempt_id)
        return reject(ErrorCode::Conflict,
                      "This account request was cancelled. Start again in Quillmark.");
    // The attempt exists but its start request has not brought a code yet, or failed.
    if (!account.slot->device_code)
        return reject(ErrorCode::Conflict, std::string(new_connection_text));
    // Returned as a copy, since another command may empty the slot once the locks are released
    // here.
    return *account.slot->device_code;
}

// The body decides the method: with one it is a POST that also carries the Origin header, without
// one a plain GET.
AccountHttpRequest signup_request(const Settings &settings, std::string_view path,
                                  std::optional<Json> body) {
    AccountHttpRequest request{
        .method = body ? "POST" : "GET",
        .url = settings.account_url + std::string(path),
        .headers = {},
        .json_body = std::nullopt,
        .connect_limit = std::nullopt,
        .whole_limit = std::chrono::seconds(25),
        .stop = {},
    };
    if (body) {
        request.headers.emplace_back("Origin", settings.account_url);
        request.json_body = body->dump();
    }
    return request;
}

Json success_reply(std::string_view action, const Json &body) {
    if (action == "policy") {
        Json version = body.is_object() && body.contains("termsVersion") ? body["termsVersion"]
                                                                         : Json(nullptr);
        return Json{{"termsVersion", std::move(version)}};
    }
    // Only a JSON true counts; a missing member or the text "true" answers false.
    if (action == "eligibility") {
        const bool eligible =
            body.is_object() && body.contains("eligible") && body["eligible"] == Json(true);
        return Json{{"eligible", eligible}};
    }
    return Json{{"ok", true}};
}

} // namespace

CommandResult desktop_signup(const Args &args, CallContext &ctx) {
    const std::string &action = args.text("action");
    const Json &payload = args.value("payload");
    const Settings &settings = ctx.app.settings;
    AccountHttpRequest request;
    if (action == "policy") {
        request = signup_request(settings, "/api/auth/signup-policy", std::nullopt);
    } else if (action == "eligibility") {
        request = signup_request(settings, "/api/auth/verification-eligibility",
                                 Json{{"email", email_of(payload)}});
    } else {
        // Comes before the action's name is checked, so an unknown action without a valid attempt
        // is answered with the attempt's conflict.
        QUILLMARK_TRY(device_code, attempt_device_code(ctx.app.account, payload));
        const std::string callback = "/connect?code=" + text_member(payload, "userCode");
        if (action == "resend") {
            request = signup_request(settings, "/api/auth/send-verification-email",
                                     Json{{"email", email_of(payload)},
                                          {"callbackURL", callback},
                                          {"desktopDeviceCode", device_code}});
        } else if (action == "register") {
            const std::string username = trim_blank(text_member(payload, "username"));
            // The password is sent exactly as typed, blanks included, unlike the trimmed name and
            // email. Terms count as accepted only for a JSON true, so a missing value is sent as
            // false.
            request = signup_request(
                settings, "/api/auth/sign-up/email",
                Json{{"name", username},
                     {"username", username},
                     {"email", email_of(payload)},
                     {"password", text_member(payload, "password")},
                     {"termsAccepted", value_member(payload, "termsAccepted") == Json(true)},
                     {"termsVersion", value_member(payload, "termsVersion")},
                     {"callbackURL", callback},
                     {"desktopDeviceCode", device_code}});
        } else {
            return reject(ErrorCode::InvalidArgs, "Unknown account action.");
        }
    }
    auto outcome = send_account_http(request);
    // Keeps the kind of the error but gives the page a general text in place of its details.
    if (!outcome)
        return reject(outcome.error().code, "Account service unavailable.");
    const auto *reply = std::get_if<AccountHttpReply>(&*outcome);
    if (!reply)
        return reject(ErrorCode::Unreachable,
                      "Could not reach Quillmark. Check your connection and try again.");
    const std::int64_t retry_after = signup_retry_after(reply->retry_after);
    // Parsed before the status is looked at, as refusals are read from the body too; even a 200
    // whose body cannot be parsed is reported as damaged.
    auto body = parse_json_limited(reply->body);
    if (!body)
        return reject(ErrorCode::Damaged, "Account service returned an invalid response.");
    if (reply->status >= 200 && reply->status <= 299)
        return success_reply(action, *body);
    return signup_refusal(reply->status, *body, retry_after);
}

CommandResult submit_acquisition_survey(const Args &args, CallContext &ctx) {
    AccountState &account = ctx.app.account;
    QUILLMARK_TRY(session, read_saved_session(account));
    std::optional<std::string> other = args.optional_text("other");
    auto answer = send_account_request(
        ctx.app.settings, "POST", "/api/desktop/acquisition-survey", session.token,
        Json{{"source", args.text("source")}, {"other", other ? Json(*other) : Json(nullptr)}},
        "Could not save your answer. Check your connection and try again.");

    // Comes before the answer is looked at: if the session changed during the request, that is
    // what the page hears, whether or not the survey was sent.
    QUILLMARK_TRY(state, relock_unchanged_session(account, session));
    if (!answer)
        return std::unexpected(answer.error());
    return std::move(*answer);
}

} // namespace quillmark
