// The application's own origin: the embedded web bundle served under a private URI scheme.
#include "shell/gtk/app_scheme.hpp"

#include <libsoup/soup.h>

#include "shell/assets.hpp"
#include "shell/content_policy.hpp"
#include "shell/gtk/glib_handles.hpp"

namespace quillmark::gtk {
namespace {

constexpr std::string_view index_page = "index.html";

void finish_not_found(WebKitURISchemeRequest *request) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve_asset(WebKitURISchemeRequest *request, gpointer) {
    // Another host under the same scheme would be another origin; it gets nothing.
    if (!is_app_uri(webkit_uri_scheme_request_get_uri(request))) {
        finish_not_found(request);
        return;
    }
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    while (path.starts_with('/'))
        path.remove_prefix(1);
    if (path.empty())
        path = index_page;
    const Asset *asset = find_asset(path);
    if (!asset) {
        finish_not_found(request);
        return;
    }
    std::string body = gunzip(asset->gzip);
    GBytes *bytes = g_bytes_new(body.data(), body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);

    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    std::string mime(asset->mime);
    webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
    SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    std::string policy(app_content_security_policy);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace

std::string app_page_uri(std::string_view query) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on chained operator+.
    std::string uri(app_origin);
    uri += '/';
    uri += index_page;
    if (!query.empty()) {
        uri += '?';
        uri += query;
    }
    return uri;
}

bool is_app_uri(std::string_view uri) {
    if (!uri.starts_with(app_origin))
        return false;
    std::string_view rest = uri.substr(app_origin.size());
    return rest.empty() || rest.starts_with('/') || rest.starts_with('?');
}

bool is_app_blob_uri(std::string_view uri) {
    constexpr std::string_view blob = "blob:";
    return uri.starts_with(blob) && is_app_uri(uri.substr(blob.size()));
}

void register_app_scheme(WebKitWebContext *context) {
    std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, nullptr, nullptr);
    WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

} // namespace quillmark::gtk
