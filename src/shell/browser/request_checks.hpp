// The checks every request to the browser backend passes before anything else looks at it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/json.hpp"

namespace quillmark {

// The Host header must name this server by its loopback address or "localhost", with its port:
// anything else is a page of another site that resolved its own name to 127.0.0.1 (DNS
// rebinding) or a confused proxy.
[[nodiscard]] bool is_allowed_host(std::string_view host, std::uint16_t port);

// An Origin header, when a request carries one, must be this server's own origin as named by
// the request's (already checked) Host header: "http://" + host.
[[nodiscard]] bool is_same_origin(std::string_view origin, std::string_view host);

// Commands travel only as application/json (parameters such as charset allowed), a type no
// form or simple cross-site request can send without a preflight.
[[nodiscard]] bool is_json_content_type(std::string_view content_type);

// A command that carries bytes (bridge/bytes_request.hpp) travels as application/octet-stream,
// which needs a preflight as well.
[[nodiscard]] bool is_bytes_content_type(std::string_view content_type);

// A Content-Encoding header that leaves the body as it is: none (empty) or "identity". Nothing of
// ours compresses a request, and a compressed body would be inflated past every body limit.
[[nodiscard]] bool is_identity_coding(std::string_view content_encoding);

// The value of the cookie `name` in a Cookie header ("a=1; b=2"), none when it holds no such
// cookie or holds it more than once (a second one may have been planted by another site).
[[nodiscard]] std::optional<std::string_view> cookie_value(std::string_view header,
                                                           std::string_view name);

// Whether an If-None-Match header names `etag` (quoted, as sent in ETag): one of its
// comma-separated tags, compared weakly (a "W/" prefix ignored), or "*".
[[nodiscard]] bool if_none_match_names(std::string_view header, std::string_view etag);

// Reads the body of a request of the kind `what` names ("A request", "A session request"): one
// JSON object. The error is the answer to send, naming the problem: "<what> is a JSON object."
// for any other value, else invalid UTF-8, nesting too deep, a lone surrogate escape, a number
// out of range or the place of a syntax error, of kind InvalidArgs. Error texts are valid UTF-8
// and echo no input.
[[nodiscard]] std::expected<Json, Error> read_request_object(std::string_view body,
                                                             std::string_view what);

} // namespace quillmark
