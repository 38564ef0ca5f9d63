// Keeps the app's web views on the app's own origin and turns away what their pages ask for.
#include "shell/gtk/navigation_guard.hpp"

#include "shell/gtk/app_scheme.hpp"

namespace quillmark::gtk {
namespace {

bool is_own_address(const char *uri) { return uri && (is_app_uri(uri) || is_app_blob_uri(uri)); }

bool decide_navigation(WebKitNavigationPolicyDecision *decision) {
    WebKitNavigationAction *action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest *request = webkit_navigation_action_get_request(action);
    return is_own_address(webkit_uri_request_get_uri(request));
}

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
        if (!is_own_address(webkit_uri_response_get_uri(response))) {
            webkit_policy_decision_ignore(decision);
        } else if (!webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
            webkit_policy_decision_download(decision);
        } else {
            webkit_policy_decision_use(decision);
        }
        return TRUE;
    }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_permission_request(WebKitWebView *, WebKitPermissionRequest *request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

} // namespace

void guard_app_view(WebKitWebView *view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

} // namespace quillmark::gtk
