// Which addresses a page may hand to the desktop's default handler.
#pragma once

#include <string_view>

namespace quillmark::gtk {

// True for mailto:, tel: and http(s) addresses of the configured form
// "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+", without control characters.
[[nodiscard]] bool is_openable_link(std::string_view url);

} // namespace quillmark::gtk
