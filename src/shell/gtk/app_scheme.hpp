// The application's own origin: the embedded web bundle served under a private URI scheme.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "bridge/served_file.hpp"
#include "platform/error.hpp"

namespace quillmark::gtk {

inline constexpr std::string_view app_scheme = "quillmark";
inline constexpr std::string_view app_origin = "quillmark://app";
// Where the app's pages post their bridge messages; no asset has this name.
inline constexpr std::string_view bridge_call_path = "/__bridge";

// The index page's address with `query` (without "?"; may be empty).
[[nodiscard]] std::string app_page_uri(std::string_view query);

// True when `uri` is a document of the app's own origin (scheme and host exactly).
[[nodiscard]] bool is_app_uri(std::string_view uri);

// True for blob: addresses the app's own pages created (their downloads arrive as these).
[[nodiscard]] bool is_app_blob_uri(std::string_view uri);

// Takes each bridge message a page posts, on the main loop; it must finish the request.
using BridgeCallHandler = std::function<void(WebKitURISchemeRequest *)>;

// Takes each GET of an address under image_path_prefix (shell.hpp), on the main loop; it must
// finish the request.
using ImageRequestHandler = std::function<void(WebKitURISchemeRequest *)>;

// Registers the scheme on `context` as secure (so WebCrypto and random ids work there), serves
// the embedded assets under it with the content security policy above, hands POSTs to the
// bridge path to `on_bridge_call` and stored images to `on_image_request`.
void register_app_scheme(WebKitWebContext *context, BridgeCallHandler on_bridge_call,
                         ImageRequestHandler on_image_request);

// Answers `request` with the stored file `served`, which WebKit reads from it piece by piece.
void finish_with_file(WebKitURISchemeRequest *request, ServedFile served);

// Answers `request` as refused: the same answer as not found, with the reason in the error.
void finish_refused(WebKitURISchemeRequest *request, const std::string &reason);

// Answers `request` with `body`, which WebKit then reads piece by piece from memory: a large
// body never holds the main loop for its whole length. `on_sent`, when given, gets the body back
// once WebKit has let it go.
void finish_with_body(WebKitURISchemeRequest *request, std::string body, std::string_view mime,
                      void (*on_sent)(std::string) = nullptr);

// Reads what is left of `stream`: a request's body. Runs on any thread that alone holds it.
[[nodiscard]] std::expected<std::string, Error> read_whole_stream(GInputStream *stream);

// Answers `request` as a load that found nothing.
void finish_not_found(WebKitURISchemeRequest *request);

} // namespace quillmark::gtk
