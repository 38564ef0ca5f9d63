// Release versions: dot-separated whole numbers, compared number by number.
#include "app_updates/version.hpp"

#include <algorithm>

namespace quillmark {
namespace {

// Reads dotted versions into numbers and compares them part by part, so 1.10 is newer than 1.9.
constexpr std::size_t max_parts = 4;
// Nine digits reach at most 999,999,999, which fits 32 bits; ten could overflow `value`.
constexpr std::size_t max_digits = 9;

} // namespace

std::strong_ordering operator<=>(const ReleaseVersion &a, const ReleaseVersion &b) {
    const std::size_t count = std::max(a.parts.size(), b.parts.size());
    for (std::size_t i = 0; i < count; ++i) {
        // For 1.2 against 1.2.1 the third round compares 0 with 1, so 1.2 is older.
        const std::uint32_t left = i < a.parts.size() ? a.parts[i] : 0;
        const std::uint32_t right = i < b.parts.size() ? b.parts[i] : 0;
        if (auto order = left <=> right; order != 0)
            return order;
    }
    return std::strong_ordering::equal;
}

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
    ReleaseVersion version;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot - start);
        // A trailing dot, as in "1.2.", leaves an empty last part and is refused here, as is a
        // fifth part.
        if (part.empty() || part.size() > max_digits || version.parts.size() == max_parts)
            return std::nullopt;
        std::uint32_t value = 0;
        for (char c : part) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        version.parts.push_back(value);
        if (dot == std::string_view::npos)
            return version;
        start = dot + 1;
    }
}

} // namespace quillmark
