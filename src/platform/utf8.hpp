// UTF-8 well-formedness (Unicode's table of well-formed byte sequences) and lossy repair.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmark {

struct Utf8Sequence {
    std::size_t length; // bytes taken: the whole character, or the invalid bytes to skip (>= 1)
    bool valid;
};

// The character starting at `at` (which must be inside `text`). An invalid sequence reports
// its longest prefix that could have begun a character, so one replacement covers it.
[[nodiscard]] Utf8Sequence utf8_sequence_at(std::string_view text, std::size_t at);

[[nodiscard]] bool is_valid_utf8(std::string_view text);

// `text` with every invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view text);

// A path as text for messages and replies, invalid UTF-8 replaced.
[[nodiscard]] std::string path_text(const std::filesystem::path &path);

} // namespace quillmark
