// Owning wrappers for the GLib handles the desktop shell keeps: objects, errors and strings.
#pragma once

#include <memory>
#include <string>

#include <glib-object.h>

namespace quillmark::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// A reference to a GObject of type T, released when the pointer goes.
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFreeChars {
    void operator()(gchar *text) const { g_free(text); }
};
using GCharsPtr = std::unique_ptr<gchar, GFreeChars>;

// The message of a GError, or `fallback` when the call failed without one.
[[nodiscard]] inline std::string error_text(const GErrorPtr &error, const char *fallback) {
    return error && error->message ? std::string(error->message) : std::string(fallback);
}

} // namespace quillmark::gtk
