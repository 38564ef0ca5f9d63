// Key records typed into one web view as synthesized toolkit key events: nothing goes through
// the window system, so no other window or application ever receives them.
#pragma once

#include <cstddef>
#include <span>

#include <gtk/gtk.h>

#include "shell/shell.hpp"

namespace quillmark::gtk {

// Focuses `widget` and hands it each record as a key press or release; answers how many were
// delivered (a record with a key that has no toolkit equivalent is not).
[[nodiscard]] std::size_t type_keys(GtkWidget *widget, std::span<const KeyInput> keys);

} // namespace quillmark::gtk
