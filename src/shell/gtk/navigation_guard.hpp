// Keeps the app's web views on the app's own origin and turns away what their pages ask for.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

namespace quillmark::gtk {

// Ignores every navigation, frame load, redirect target and new window outside the app's
// origin (WebKitGTK allows them all without a handler), lets page downloads through as
// downloads, and denies every permission request (camera, location, notifications...).
void guard_app_view(WebKitWebView *view);

// Keeps a view that shows an outside page on that page's origin: it never navigates off the
// origin of `home` (so never to the app's own scheme), responses of other frames come only from
// http(s) addresses off the loopback, no new window opens, nothing downloads and every
// permission is denied.
// `home` must outlive the view.
void guard_outside_view(WebKitWebView *view, const std::string *home);

// Whether `uri` may load in a view guarded for `home` (a top frame, or a subframe).
[[nodiscard]] bool outside_view_allows(const char *uri, const std::string &home, bool top_frame);

} // namespace quillmark::gtk
