// Which addresses a page may open in the system browser.
#pragma once

#include <string_view>

namespace quillmark {

// True for addresses matching "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+" (\w: ASCII letters,
// digits and "_"), the only links the application opens outside itself.
[[nodiscard]] bool is_openable_link(std::string_view url);

} // namespace quillmark
