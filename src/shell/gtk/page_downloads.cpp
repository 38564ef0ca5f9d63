// Files a page downloads (its own "download a file" path), saved where the user chooses.
#include "shell/gtk/page_downloads.hpp"

#include <gtk/gtk.h>

#include "shell/gtk/glib_handles.hpp"

namespace quillmark::gtk {
namespace {

// The dialog's parent, or null when the download has no view or the view sits in no window.
// gtk_widget_get_toplevel returns the topmost widget even when that is not a window, hence the
// type check.
GtkWindow *window_of(WebKitDownload *download) {
    WebKitWebView *view = webkit_download_get_web_view(download);
    if (!view)
        return nullptr;
    GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Takes over two references: the one on the download added when the signal was connected, and the
// dialog's own from its creation. Both are released on every return.
void on_destination_chosen(GtkNativeDialog *dialog, gint response, gpointer data) {
    GObjectPtr<WebKitDownload> download(WEBKIT_DOWNLOAD(data));
    GObjectPtr<GtkNativeDialog> owned(dialog);
    if (response != GTK_RESPONSE_ACCEPT) {
        webkit_download_cancel(download.get());
        return;
    }
    GCharsPtr uri(gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog)));
    // Without an address the download would go on waiting, so it is cancelled as if the user had
    // declined.
    if (!uri) {
        webkit_download_cancel(download.get());
        return;
    }
    // The chooser already asked before replacing an existing file.
    webkit_download_set_allow_overwrite(download.get(), TRUE);
    // Setting the destination lets the waiting download proceed, so permission to overwrite has to
    // be given before it.
    webkit_download_set_destination(download.get(), uri.get());
}

// Returning TRUE tells WebKit that the destination is being decided here, though the answer comes
// later through the dialog's "response" signal.
gboolean on_decide_destination(WebKitDownload *download, gchar *suggested_filename, gpointer) {
    GtkFileChooserNative *dialog = gtk_file_chooser_native_new(
        "Save file", window_of(download), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (suggested_filename && *suggested_filename) {
        // Only the last part of the suggestion is used: "a/b.txt" offers "b.txt", so the name
        // cannot carry a folder.
        GCharsPtr name(g_path_get_basename(suggested_filename));
        gtk_file_chooser_set_current_name(chooser, name.get());
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The download waits until a destination is set or it is cancelled.
    g_signal_connect(dialog, "response", G_CALLBACK(on_destination_chosen), g_object_ref(download));
    // Returns at once without waiting for the user; the extra reference passed to the handler
    // keeps the download alive until then.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return TRUE;
}

// Runs as each download starts, before it asks for a destination, so the handler is in place in
// time.
void on_download_started(WebKitWebContext *, WebKitDownload *download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

} // namespace

void save_downloads_where_the_user_chooses(WebKitWebContext *context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

} // namespace quillmark::gtk
