// Turning outside identifiers (profile, trade and section ids, store keys) into safe path parts.
#pragma once

#include <string>
#include <string_view>

namespace quillmark {

// The characters an identifier keeps: ASCII letters, ASCII digits, "-" and "_".
[[nodiscard]] constexpr bool keep_identifier_chars(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The kept characters of `text` in order, every other one dropped; "unnamed" when none is left.
// The result can never climb out of a folder or name a hidden file.
[[nodiscard]] std::string sanitize_identifier(std::string_view text);

} // namespace quillmark
