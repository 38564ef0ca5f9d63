// The content security policy of the application's own pages, the same in every backend.
#pragma once

#include <string_view>

namespace quillmark {

// Only the app's own bundle loads and runs: no inline script or handler attribute, no frames,
// plugins, base URIs, form posts or remote scripts. Styles may be inline (views set validated
// colours in style attributes).
inline constexpr std::string_view app_content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; "
    "worker-src 'self' blob:; frame-src 'none'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

} // namespace quillmark
