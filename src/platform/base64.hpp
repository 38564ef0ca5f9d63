// Standard base64 (A-Z a-z 0-9 + /, "=" padding) in both directions.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace quillmark {

[[nodiscard]] std::string base64_encode(std::string_view bytes);
// Appends the base64 text of `bytes` to `out`, written in place: no text of its own is made.
void append_base64(std::string &out, std::string_view bytes);

// Decodes text with canonical padding: the length is a multiple of four, padding only at the
// end and only as much as needed, and unused bits of the last symbol are zero. Whitespace is
// not skipped. The error, of kind Damaged, names the first problem, e.g. "Invalid symbol 36,
// offset 3.", "Invalid padding", "Invalid input length." or "Invalid last symbol 66, offset 2.".
[[nodiscard]] std::expected<std::string, Error> base64_decode(std::string_view text);

} // namespace quillmark
