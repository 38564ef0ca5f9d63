// The content security policy of the application's own pages, the same in every backend.
#pragma once

#include <string_view>

namespace quillmark {

// Only the app's own bundle loads and runs: no frames, plugins, base URIs, form posts or remote
// scripts. Inline scripts stay allowed because the app's views use inline handlers.
inline constexpr std::string_view app_content_security_policy =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; "
    "worker-src 'self' blob:; frame-src 'none'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

} // namespace quillmark
