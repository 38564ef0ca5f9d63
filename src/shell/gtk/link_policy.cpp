// Which addresses a page may hand to the desktop's default handler.
#include "shell/gtk/link_policy.hpp"

#include <algorithm>
#include <regex>
#include <string>

namespace quillmark::gtk {

bool is_openable_link(std::string_view url) {
    static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    bool has_control = std::ranges::any_of(
        url, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    return !has_control && std::regex_search(std::string(url), pattern);
}

} // namespace quillmark::gtk
