// The application's own origin: the embedded web bundle served under a private URI scheme.
#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace quillmark::gtk {

inline constexpr std::string_view app_scheme = "quillmark";
inline constexpr std::string_view app_origin = "quillmark://app";

// The index page's address with `query` (without "?"; may be empty).
[[nodiscard]] std::string app_page_uri(std::string_view query);

// True when `uri` is a document of the app's own origin (scheme and host exactly).
[[nodiscard]] bool is_app_uri(std::string_view uri);

// True for blob: addresses the app's own pages created (their downloads arrive as these).
[[nodiscard]] bool is_app_blob_uri(std::string_view uri);

// Registers the scheme on `context` as secure (so WebCrypto and random ids work there) and
// serves the embedded assets under it with the content security policy above.
void register_app_scheme(WebKitWebContext *context);

} // namespace quillmark::gtk
