// Path edits of a stored JSON document: the reader of their records and their application.
#pragma once

#include <any>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/json.hpp"

#include "platform/error.hpp"

namespace quillmark {

// Sets (or, with `remove`, deletes) the member that `path` names from the document root, or adds
// or removes one item of the list it names (`item`): lists edited that way hold each value once,
// so two windows adding or removing different items both keep their change. A list of entries
// (objects with a text `id`) is edited one entry at a time: `PutEntry` replaces the entry of the
// value's id in its place or appends it, `RemoveEntry` removes the entries of an id; two windows
// changing different entries both keep their change. The path is only read here; its rules are
// checked when the edit is applied, so that a bad path answers the document's own message rather
// than an argument error.
enum class ListItem { None, Add, Remove, PutEntry, RemoveEntry };

struct PathEdit {
    std::vector<std::string> path;
    Json value; // null when the edit carried none; the item of a list edit, the entry or its id
    bool remove = false;
    ListItem item = ListItem::None;
};

using PathEdits = std::vector<PathEdit>;

// Reads one edit from an object {path, value?, remove?}, {path, addItem}, {path, removeItem},
// {path, putEntry} (an object with a text `id`) or {path, removeEntry} (a text id) (other members
// ignored) or from an array [path, value] / [path, value, remove]. The error names what is wrong.
[[nodiscard]] std::expected<PathEdit, Error> read_path_edit(const Json &record);

// The record read_path_edit reads back as `edit`, in the object form.
[[nodiscard]] Json path_edit_record(const PathEdit &edit);

// The records reader of an `updates` argument: holds a PathEdits.
[[nodiscard]] std::expected<std::any, Error> read_path_edits(const Json &records);

// True for 1 to 16 segments, none of them "__proto__", "constructor" or "prototype" (names that
// would reach an object's prototype in the page that reads the document back).
[[nodiscard]] bool is_safe_edit_path(const std::vector<std::string> &path);

// Sets `key` in `object`: a new member goes last, a replaced member keeps its place.
void set_member(Json &object, std::string_view key, Json value);

// Removes `key` from `object`; the object's last member moves into its place, so the other
// members keep their positions. Removing a missing member does nothing.
void remove_member(Json &object, std::string_view key);

// Applies one edit whose path was checked: missing members on the way are created as objects,
// and a value on the way that is not an object is replaced by one. Adding an item appends it
// unless the list holds an equal value (a missing list, or a member that is not a list, becomes
// a list of the item); removing one removes every equal value (a member that is not a list is
// left as it is). Putting an entry replaces the first entry of its id and drops any later one,
// or appends it (a missing list, or a member that is not a list, becomes a list of the entry);
// removing an entry removes every entry of that id.
void apply_path_edit(Json &document, const PathEdit &edit);

} // namespace quillmark
