// One request to the account service over a client built for that request alone.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.hpp"

namespace quillmark {

struct AccountHttpRequest {
    std::string method; // "GET" or "POST"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers; // name, value
    std::optional<std::string> json_body;                     // sent with the JSON content type
    std::optional<std::chrono::milliseconds> connect_limit;
    std::chrono::milliseconds whole_limit{35'000}; // connecting, sending and the whole reply
    std::stop_token stop; // once requested, the transfer ends as if no reply had come
};

struct AccountHttpReply {
    long status = 0;
    std::optional<std::string> retry_after; // the final reply's Retry-After, trimmed
    std::string body;
};

// No reply arrived (connection, TLS or time limit); `error` is the client's own text.
struct AccountHttpNoReply {
    std::string error;
    bool too_large = false; // a reply came, larger than the service may send
};

using AccountHttpOutcome = std::variant<AccountHttpReply, AccountHttpNoReply>;

// Sends `request`. Redirects are never followed (a 3xx is answered as it came), so a bearer
// token or a password never reaches another address; only http and https are spoken. Fails
// with the client's text when no client can be built.
[[nodiscard]] std::expected<AccountHttpOutcome, Error>
send_account_http(const AccountHttpRequest &request);

} // namespace quillmark
