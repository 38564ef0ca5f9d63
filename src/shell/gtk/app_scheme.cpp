// The application's own origin: the embedded web bundle served under a private URI scheme.
#include "shell/gtk/app_scheme.hpp"

#include <memory>

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include "shell/assets.hpp"
#include "shell/content_policy.hpp"
#include "shell/gtk/glib_handles.hpp"
#include "shell/shell.hpp"

namespace quillmark::gtk {
namespace {

// Answers WebKit's requests for the app's private scheme and builds and recognises the URIs that
// belong to it. Once register_app_scheme has run, each request enters serve_request, which hands
// bridge calls and images to the registered handlers and answers the rest from the embedded
// assets. The finish functions turn an error, a file or a body in memory into the reply that ends
// a request. GLib and WebKit objects are reference counted, so much of the code settles who frees
// a buffer or descriptor, and when.
constexpr std::string_view index_page = "index.html";

// Allocated once in register_app_scheme, handed to serve_request as its `data`, and deleted by the
// destroy callback given there.
struct SchemeHandlers {
    BridgeCallHandler bridge_call;
    ImageRequestHandler image_request;
};

bool is_bridge_call(WebKitURISchemeRequest *request) {
    const char *method = webkit_uri_scheme_request_get_http_method(request);
    const char *path = webkit_uri_scheme_request_get_path(request);
    // Both pointers are tested before use, since a string_view must not be built from null. A
    // request for this path with another method is not a bridge call and goes on to the later
    // checks.
    return method && path && std::string_view(method) == "POST" && path == bridge_call_path;
}

void serve_request(WebKitURISchemeRequest *request, gpointer data) {
    // Another host under the same scheme would be another origin; it gets nothing.
    if (!is_app_uri(webkit_uri_scheme_request_get_uri(request))) {
        finish_not_found(request);
        return;
    }
    auto &handlers = *static_cast<SchemeHandlers *>(data);
    if (is_bridge_call(request)) {
        // From here the handler has to finish the request; serve_request does nothing more with
        // it.
        handlers.bridge_call(request);
        return;
    }
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (path.starts_with(image_path_prefix)) {
        handlers.image_request(request);
        return;
    }
    // Asset names carry no leading slash: "/app/main.js" is looked up as "app/main.js", and "/"
    // becomes the index page.
    while (path.starts_with('/'))
        path.remove_prefix(1);
    if (path.empty())
        path = index_page;
    const Asset *asset = find_asset(path);
    if (!asset) {
        finish_not_found(request);
        return;
    }
    finish_with_body(request, gunzip(asset->gzip), asset->mime);
}

} // namespace

void finish_not_found(WebKitURISchemeRequest *request) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void finish_refused(WebKitURISchemeRequest *request, const std::string &reason) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, reason.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void finish_with_file(WebKitURISchemeRequest *request, ServedFile served) {
    // The stream owns a descriptor of its own; WebKit reads it as the page takes the image.
    const int fd = ::dup(served.file.get());
    if (fd < 0) {
        finish_refused(request, "the image could not be opened");
        return;
    }
    // TRUE makes the stream close `fd` when it is done, independently of the descriptor `served`
    // holds. The two share one file offset, so reading starts where that stands.
    GObjectPtr<GInputStream> stream(g_unix_input_stream_new(fd, TRUE));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(served.size)));
    std::string content_type(served.mime);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_with_body(WebKitURISchemeRequest *request, std::string body, std::string_view mime,
                      void (*on_sent)(std::string)) {
    // Keeps the body alive while WebKit reads it, which can go on after finish_with_body has
    // returned.
    struct Sent {
        std::string body;
        void (*on_sent)(std::string);
    };
    // The size is taken before the body is moved away in the next statement.
    auto size = static_cast<gint64>(body.size());
    auto *sent = new Sent{std::move(body), on_sent};
    // The bytes point into `sent` without copying. The callback runs when the last reference goes,
    // hands the body to `on_sent` if there is one, and frees `sent`.
    GBytes *bytes = g_bytes_new_with_free_func(
        sent->body.data(), sent->body.size(),
        [](gpointer data) {
            std::unique_ptr<Sent> done(static_cast<Sent *>(data));
            if (done->on_sent)
                done->on_sent(std::move(done->body));
        },
        sent);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // The stream holds its own reference, so dropping this one leaves the stream as the owner of
    // the bytes.
    g_bytes_unref(bytes);

    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), size));
    // The C call needs a terminating NUL, which a string_view does not promise.
    std::string content_type(mime);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    std::string policy(app_content_security_policy);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::expected<std::string, Error> read_whole_stream(GInputStream *stream) {
    constexpr gsize piece = 1 << 20;
    std::string text;
    for (;;) {
        std::size_t filled = text.size();
        text.resize(filled + piece);
        gsize read = 0;
        GError *raw = nullptr;
        // This call blocks until the piece is full, the stream ends or an error comes. On an error
        // the text read so far is discarded.
        if (!g_input_stream_read_all(stream, text.data() + filled, piece, &read, nullptr, &raw)) {
            GErrorPtr error(raw);
            return reject(ErrorCode::Io, error_text(error, "the request could not be read"));
        }
        text.resize(filled + read);
        // Only the end of the stream gives a short piece: 2.5 MiB arrives as 1, 1 and 0.5 MiB. A
        // body of exactly 1 MiB takes a second read that yields 0 bytes.
        if (read < piece)
            return text;
    }
}

std::string app_page_uri(std::string_view query) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on chained operator+.
    std::string uri(app_origin);
    uri += '/';
    uri += index_page;
    if (!query.empty()) {
        // `query` comes without its '?' and is appended as it stands, with no escaping.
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
    // A blob URI carries the origin that created it after "blob:", so that part is checked like
    // any other URI.
    return uri.starts_with(blob) && is_app_uri(uri.substr(blob.size()));
}

void register_app_scheme(WebKitWebContext *context, BridgeCallHandler on_bridge_call,
                         ImageRequestHandler on_image_request) {
    std::string scheme(app_scheme);
    // The context takes over the handlers and deletes them through the last callback, so they must
    // not be freed elsewhere.
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), serve_request,
        new SchemeHandlers{std::move(on_bridge_call), std::move(on_image_request)},
        [](gpointer handlers) { delete static_cast<SchemeHandlers *>(handlers); });
    WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
    // WebKit's mixed content checks then treat the scheme as secure.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

} // namespace quillmark::gtk
