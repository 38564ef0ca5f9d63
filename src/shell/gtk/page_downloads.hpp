// Files a page downloads (its own "download a file" path), saved where the user chooses.
#pragma once

#include <webkit2/webkit2.h>

namespace quillmark::gtk {

// Every download of `context` asks the user for its destination; cancelling the dialog
// cancels the download. Nothing is ever saved without the user choosing the place.
void save_downloads_where_the_user_chooses(WebKitWebContext *context);

} // namespace quillmark::gtk
