// Which addresses a page may open in the system browser.
#include "shell/link_policy.hpp"

#include <array>

namespace quillmark {
namespace {

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool has_control_char(std::string_view url) {
    for (char c : url) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

} // namespace

bool is_openable_link(std::string_view url) {
    // The pattern's ".+" would stop at a line break; such addresses are refused outright rather
    // than opened up to the break.
    if (has_control_char(url))
        return false;
    static constexpr std::array<std::string_view, 4> prefixes = {"mailto:", "tel:", "http://",
                                                                 "https://"};
    for (std::string_view prefix : prefixes) {
        // Prefix, one word character, then at least one more character of any kind.
        if (url.starts_with(prefix) && url.size() >= prefix.size() + 2 &&
            is_word_char(url[prefix.size()])) {
            return true;
        }
    }
    return false;
}

} // namespace quillmark
