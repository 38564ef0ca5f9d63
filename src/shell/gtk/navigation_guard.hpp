// Keeps the app's web views on the app's own origin and turns away what their pages ask for.
#pragma once

#include <webkit2/webkit2.h>

namespace quillmark::gtk {

// Ignores every navigation, frame load, redirect target and new window outside the app's
// origin (WebKitGTK allows them all without a handler), lets page downloads through as
// downloads, and denies every permission request (camera, location, notifications...).
void guard_app_view(WebKitWebView *view);

} // namespace quillmark::gtk
