// The request helper every signed-in call shares.
#include "desktop_auth/account_requests.hpp"

#include <chrono>

#include "bridge/settings.hpp"
#include "desktop_auth/account_http.hpp"
#include "desktop_auth/account_replies.hpp"
#include "desktop_auth/account_state.hpp"

namespace quillmark {

std::string bearer(const std::string &token) { return "Bearer " + token; }

// Fills in the fixed limits and the bearer header, then hands over. `url` holds just the path
// until send_account_path_request completes it. The empty stop token can never be triggered, so a
// caller that must be able to cancel builds its own request and calls that function directly.
std::expected<Json, Error> send_account_request(const Settings &settings, std::string_view method,
                                                std::string_view path, const std::string &token,
                                                const std::optional<Json> &body,
                                                std::string_view unreachable_text) {
    AccountHttpRequest request{
        .method = std::string(method),
        .url = std::string(path),
        .headers = {{"Authorization", bearer(token)}},
        .json_body = body ? std::optional(body->dump()) : std::nullopt,
        .connect_limit = std::chrono::seconds(10),
        .whole_limit = std::chrono::seconds(35),
        .stop = {},
    };
    return send_account_path_request(settings, std::move(request), unreachable_text);
}

// `request` is taken by value because its url is rewritten here.
std::expected<Json, Error> send_account_path_request(const Settings &settings,
                                                     AccountHttpRequest request,
                                                     std::string_view unreachable_text) {
    // The two parts are joined as they are, with no slash added between them.
    request.url.insert(0, settings.account_url);
    auto outcome = send_account_http(request);
    if (!outcome)
        return reject(outcome.error().code, std::string(unprepared_connection_text));
    const auto *reply = std::get_if<AccountHttpReply>(&*outcome);
    // A too-large reply is also an AccountHttpNoReply, so it must be picked out before the next
    // test, which would report it as a connection problem.
    if (const auto *none = std::get_if<AccountHttpNoReply>(&*outcome); none && none->too_large)
        return reject(ErrorCode::Damaged, std::string(too_large_account_reply_text));
    if (!reply)
        return reject(ErrorCode::Unreachable, std::string(unreachable_text));
    // The body is passed as a view into `outcome`, which lives until the mapping has returned.
    return map_account_error({reply->status, reply->body});
}

// Does not take the account-state lock or compare generations. A caller that must know the session
// is still the same after the reply uses read_saved_session and relock_unchanged_session around
// its request.
std::expected<Json, Error> send_with_saved_session(const Settings &settings, AccountState &account,
                                                   std::string_view method, std::string_view path) {
    QUILLMARK_TRY(store, open_session_entry(account));
    std::optional<std::string> token = store->read();
    if (!token)
        return reject(ErrorCode::NotFound, std::string(missing_session_text));
    return send_account_request(settings, method, path, *token);
}

} // namespace quillmark
