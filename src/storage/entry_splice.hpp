// Entry edits made on a stored document's text: one member set (of the root, or below it through
// objects), or one {id,…} entry of a list (of the root, or below it through objects) put or
// removed, without building a tree of the whole document.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "storage/path_edit.hpp"

namespace quillmark {

// The text of the document `text` (a JSON object as dump_pretty writes it) with `edits` applied
// as apply_path_edit applies them: a member set ({path: [name, …], value}, the objects on the way
// read only to find it), or an entry
// of a list put or removed ({path: [name, …], putEntry} / {path: [name, …], removeEntry}; the
// objects on the way to the list read the same way, a missing one made for a put).
// Only the edited stretches are written anew, in dump_pretty's form at their depth, so a document
// stored by dump_pretty comes out as dump_pretty would write the edited document. Answers nothing
// when an edit is of another form, when the text is not an object whose edited members are of
// the kinds the edits need (a list for an entry edit), or when a value cannot be written; the
// caller then leaves the document as it is.
[[nodiscard]] std::optional<std::string> splice_entry_edits(std::string_view text,
                                                            std::span<const PathEdit> edits);

// Where the root's members and the entries of one list of the root stand in a text, kept beside
// the text between entry edits so that the next edit of that list finds its entry without reading
// the text again. Empty until an entry edit fills it.
struct EntryIndexData;
struct EntryIndex {
    EntryIndex();
    ~EntryIndex();
    EntryIndex(EntryIndex &&) noexcept;
    EntryIndex &operator=(EntryIndex &&) noexcept;
    // Whether it notes where the entries of the root's list `list` stand.
    [[nodiscard]] bool notes(std::string_view list) const;
    std::unique_ptr<EntryIndexData> data;
};

// The same written into `out` (its room kept for the next edit; `text` must not be `out`'s); false
// where splice_entry_edits answers nothing, `out` then holding no usable text.
[[nodiscard]] bool splice_entry_edits_into(std::string_view text, std::span<const PathEdit> edits,
                                           std::string &out);

// The same with `index`: empty, or where things stand in `text` as an earlier edit left it. An
// entry edit of the indexed list uses it instead of reading `text`; afterwards it tells where
// things stand in `out` (emptied when an edit leaves nothing to keep, or on failure; a set of
// another member of the root, or an entry edit of a list inside one, keeps it, moved along).
[[nodiscard]] bool splice_entry_edits_into(std::string_view text, std::span<const PathEdit> edits,
                                           std::string &out, EntryIndex &index);

} // namespace quillmark
