// Keeps the app's web views on the app's own origin and turns away what their pages ask for.
#include "shell/gtk/navigation_guard.hpp"

#include <optional>

#include "shell/gtk/app_scheme.hpp"

namespace quillmark::gtk {
namespace {

// A null address counts as foreign, so a request or response without one is ignored. The null test
// comes first because the two checks after it read the text.
bool is_own_address(const char *uri) { return uri && (is_app_uri(uri) || is_app_blob_uri(uri)); }

// Judges the address of the request behind the action. It only answers yes or no; the caller
// settles the decision.
bool decide_navigation(WebKitNavigationPolicyDecision *decision) {
    WebKitNavigationAction *action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest *request = webkit_navigation_action_get_request(action);
    return is_own_address(webkit_uri_request_get_uri(request));
}

// Settles the decision once on every path, then returns TRUE so that WebKitGTK runs no further
// handler and does not fall back to its default, which lets the load go on.
gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision,
                          WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        if (decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision))) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // Windows are opened by the shell's own `create` operation, never by the page.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto *response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse *response =
            webkit_response_policy_decision_get_response(response_decision);
        // The origin is tested before the type, so a foreign file that the view cannot show is
        // ignored and not turned into a download.
        if (!is_own_address(webkit_uri_response_get_uri(response))) {
            webkit_policy_decision_ignore(decision);
        } else if (!webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
            // A type the view cannot display, coming from the app's own address, becomes a
            // download. It then raises "download-started" on the web context, where page_downloads
            // asks for the destination.
            webkit_policy_decision_download(decision);
        } else {
            webkit_policy_decision_use(decision);
        }
        return TRUE;
    }
    }
    // Reached only for a decision type that the switch does not name; it is refused like a foreign
    // address.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Serves both kinds of view. TRUE marks the request as answered, so nothing after this handler can
// grant it.
gboolean on_permission_request(WebKitWebView *, WebKitPermissionRequest *request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// An origin as http_origin gives it: scheme and host in lower case, host not empty, port filled
// in. Two of them can therefore be compared field by field.
struct Origin {
    std::string scheme;
    std::string host;
    int port;
};

// The origin of an http(s) address; none for anything else.
std::optional<Origin> http_origin(const char *uri) {
    if (!uri)
        return std::nullopt;
    GUri *parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed)
        return std::nullopt;
    // The getters return pointers into the GUri, so scheme and host are copied into strings before
    // g_uri_unref frees it.
    std::string scheme = g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "";
    const char *host = g_uri_get_host(parsed);
    Origin origin{scheme, host ? host : "", g_uri_get_port(parsed)};
    g_uri_unref(parsed);
    for (std::string *text : {&origin.scheme, &origin.host}) {
        for (char &c : *text)
            c = static_cast<char>(g_ascii_tolower(c));
    }
    if ((origin.scheme != "http" && origin.scheme != "https") || origin.host.empty())
        return std::nullopt;
    if (origin.port < 0)
        origin.port = origin.scheme == "https" ? 443 : 80;
    return origin;
}

// Compares text only and looks up no name. It expects the lower-case host that http_origin
// produces, and takes the IPv6 loopback with or without brackets.
bool is_loopback(const std::string &host) {
    return host == "localhost" || host.ends_with(".localhost") || host.starts_with("127.") ||
           host == "[::1]" || host == "::1" || host == "0.0.0.0";
}

// `data` is the `home` pointer given to guard_outside_view, read again at each decision. Only the
// two allowed cases return early; a new window, a foreign address or an unknown type falls through
// to the ignore at the end.
gboolean on_outside_policy(WebKitWebView *, WebKitPolicyDecision *decision,
                           WebKitPolicyDecisionType type, gpointer data) {
    const auto &home = *static_cast<const std::string *>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // WebKitGTK does not tell a frame's navigation from the top frame's: both stay home.
        if (outside_view_allows(uri, home, true)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto *response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const char *uri =
            webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
        const bool top_frame =
            webkit_response_policy_decision_is_main_frame_main_resource(response);
        // A type the view cannot show is ignored here, where the app's own views would download
        // it.
        if (outside_view_allows(uri, home, top_frame) &&
            webkit_response_policy_decision_is_mime_type_supported(response)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

} // namespace

bool outside_view_allows(const char *uri, const std::string &home, bool top_frame) {
    auto wanted = http_origin(uri);
    auto own = http_origin(home.c_str());
    if (!wanted || !own)
        return false;
    // Tested before the loopback rule, so a home that is itself on the loopback can still load its
    // own pages.
    if (wanted->scheme == own->scheme && wanted->host == own->host && wanted->port == own->port)
        return true;
    return !top_frame && !is_loopback(wanted->host);
}

// The string is not copied: the handler keeps the pointer itself. The const_cast is there only
// because signal data is a non-const pointer; on_outside_policy reads it as const again.
void guard_outside_view(WebKitWebView *view, const std::string *home) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_outside_policy),
                     const_cast<std::string *>(home));
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

void guard_app_view(WebKitWebView *view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

} // namespace quillmark::gtk
