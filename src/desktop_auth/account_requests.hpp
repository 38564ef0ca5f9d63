// Requests for the signed-in user, with the access token as a bearer token.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/json.hpp"
#include "platform/error.hpp"

namespace quillmark {

struct AccountHttpRequest;
struct AccountState;
struct Settings;

inline constexpr std::string_view unreachable_accounts_text =
    "Could not reach Quillmark accounts. Check your connection and try again.";
inline constexpr std::string_view unprepared_connection_text =
    "Could not prepare Quillmark connection.";

// One request (10 s to connect, 35 s in all) with `body` as JSON when given, read by
// map_account_error; a service that cannot be reached answers `unreachable_text`.
[[nodiscard]] std::expected<Json, Error>
send_account_request(const Settings &settings, std::string_view method, std::string_view path,
                     const std::string &token, const std::optional<Json> &body = std::nullopt,
                     std::string_view unreachable_text = unreachable_accounts_text);

// Sends `request`, whose url is a path of the account service, and reads the reply with
// map_account_error; a service that cannot be reached answers `unreachable_text`.
[[nodiscard]] std::expected<Json, Error>
send_account_path_request(const Settings &settings, AccountHttpRequest request,
                          std::string_view unreachable_text);

// As send_account_request with the saved session's token; without one, "No Quillmark desktop
// session is saved." and nothing is sent.
[[nodiscard]] std::expected<Json, Error> send_with_saved_session(const Settings &settings,
                                                                 AccountState &account,
                                                                 std::string_view method,
                                                                 std::string_view path);

// The Authorization header's value for `token`.
[[nodiscard]] std::string bearer(const std::string &token);

} // namespace quillmark
