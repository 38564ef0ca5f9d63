// Release versions: dot-separated whole numbers, compared number by number.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

struct ReleaseVersion {
    std::vector<std::uint32_t> parts; // 1.0.64 → {1, 0, 64}

    // Missing trailing parts count as 0, so 1.2 equals 1.2.0.
    friend std::strong_ordering operator<=>(const ReleaseVersion &a, const ReleaseVersion &b);
    friend bool operator==(const ReleaseVersion &a, const ReleaseVersion &b) {
        return (a <=> b) == std::strong_ordering::equal;
    }
};

// "1.0.64": one to four whole numbers of at most nine digits each, separated by single dots.
// Anything else (signs, letters, pre-release suffixes, empty parts, spaces) is nothing.
[[nodiscard]] std::optional<ReleaseVersion> parse_release_version(std::string_view text);

} // namespace quillmark
