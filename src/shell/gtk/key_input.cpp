// Synthesized key events for one web view.
#include "shell/gtk/key_input.hpp"

#include <cstring>

namespace quillmark::gtk {
namespace {

// Turns key records into GDK key events and hands them straight to one widget. type_keys focuses
// the widget, then takes the records in order through keyval_of and deliver. Order matters because
// the modifier state carries over: an Alt press marks the events after it until an Alt release.
constexpr std::uint16_t enter_key = 13;
constexpr std::uint16_t alt_key = 18;

// The toolkit's key for a record; 0 when it has none.
guint keyval_of(const KeyInput &key) {
    if (key.flags & KeyInput::unicode) {
        // A lone surrogate half stands for no character of its own.
        if (key.scan_code >= 0xd800 && key.scan_code <= 0xdfff)
            return 0;
        return gdk_unicode_to_keyval(key.scan_code);
    }
    if (key.virtual_key == enter_key)
        return GDK_KEY_Return;
    if (key.virtual_key == alt_key)
        return GDK_KEY_Alt_L;
    if ((key.virtual_key >= '0' && key.virtual_key <= '9'))
        return key.virtual_key;
    // Letters come out in lower case, 'A' (65) as 'a' (97), and the state sent with them never
    // includes Shift.
    if (key.virtual_key >= 'A' && key.virtual_key <= 'Z')
        return key.virtual_key - 'A' + 'a';
    return 0;
}

bool deliver(GtkWidget *widget, GdkDevice *keyboard, guint keyval, bool up, guint state) {
    GdkWindow *window = gtk_widget_get_window(widget);
    if (!window)
        return false;
    GdkEvent *event = gdk_event_new(up ? GDK_KEY_RELEASE : GDK_KEY_PRESS);
    // gdk_event_free releases this window and frees the string set below, so the event needs a
    // reference and a copy of its own.
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    GdkKeymap *keymap = gdk_keymap_get_for_display(gtk_widget_get_display(widget));
    GdkKeymapKey *entries = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(keymap, keyval, &entries, &count) && count > 0) {
        event->key.hardware_keycode = static_cast<guint16>(entries[0].keycode);
        event->key.group = static_cast<guint8>(entries[0].group);
    }
    g_free(entries);
    // g_unichar_to_utf8 writes no terminator; the zeroed buffer, longer than the six bytes it may
    // fill, supplies it.
    gchar text[8] = {};
    if (gunichar character = gdk_keyval_to_unicode(keyval); character >= 0x20 && character != 0x7f)
        g_unichar_to_utf8(character, text);
    event->key.string = g_strdup(text);
    event->key.length = static_cast<gint>(std::strlen(text));
    if (keyboard)
        gdk_event_set_device(event, keyboard);
    gtk_widget_event(widget, event);
    gdk_event_free(event);
    return true;
}

} // namespace

std::size_t type_keys(GtkWidget *widget, std::span<const KeyInput> keys) {
    gtk_widget_grab_focus(widget);
    GdkSeat *seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice *keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    guint state = 0;
    std::size_t delivered = 0;
    for (const KeyInput &key : keys) {
        const guint keyval = keyval_of(key);
        const bool up = key.flags & KeyInput::key_up;
        if (keyval == 0 || !deliver(widget, keyboard, keyval, up, state))
            continue;
        ++delivered;
        // Changed after delivery, so an Alt press goes out without the Alt bit and its release
        // still with it, as with real keys.
        if (keyval == GDK_KEY_Alt_L)
            state = up ? state & ~GDK_MOD1_MASK : state | GDK_MOD1_MASK;
    }
    return delivered;
}

} // namespace quillmark::gtk
