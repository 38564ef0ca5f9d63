// Requests that carry bytes (an image) beside their message: the page sends them as they are,
// so nothing is written as base64 on the page or decoded on the host.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/json.hpp"

namespace quillmark {

// A bytes request's body is `bytes_request_head`, the message as one line of JSON text (a JSON
// writer never puts a raw line break in it), a line break, and the bytes. It never starts with
// "{", which every plain message does.
inline constexpr std::string_view bytes_request_head = "QMBYTES\n";

// The argument a command receives the bytes in (ArgKind::Bytes).
inline constexpr std::string_view request_bytes_arg = "bytes";

// Beside it, the bytes' SHA-256 digest (hexadecimal), taken on the connection's thread that
// received them in browser mode: every command that takes bytes names a file by it, and taken
// there it costs the command sequence nothing while the sequence writes the image before. Read
// with Args::request_bytes_sha256_hex, which takes it itself where no shell attached it.
inline constexpr std::string_view request_bytes_digest_arg = "bytesSha256";

struct BytesRequest {
    std::string_view message; // the JSON text of the message
    std::string_view bytes;
};

// Splits a posted body: nothing for a plain message, the parts of a bytes request, or the reason
// a body with the head is not one (kind InvalidArgs).
[[nodiscard]] std::expected<std::optional<BytesRequest>, Error>
split_bytes_request(std::string_view body);

// Puts a copy of `bytes` into the arguments object `args` of an invoke message as the bytes
// argument, dropping any digest the message carried (only a shell sets one). No digest is taken
// here: the desktop shell calls this on the main thread, which must not spend milliseconds
// hashing an image, so the command sequence takes it. `args` that is not an object becomes one.
void attach_request_bytes(Json &args, std::string_view bytes);

// The same with bytes already held in a buffer of their own, which is moved in, not copied (a
// backup file is some hundred megabytes), and their digest attached beside them: a connection's
// thread calls this, where hashing delays no other request. The first `lead` bytes of `buffer` are
// not the request's (the message they were received behind): they stay in it, since dropping them
// would move every byte after them, and Args::bytes skips them.
void attach_request_bytes(Json &args, std::vector<std::uint8_t> buffer, std::size_t lead = 0);

} // namespace quillmark
