// edit_json: entry edits of a stored profile document, made on its text in one locked step and
// kept in the document's edit log until they are folded into it.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/command.hpp"

namespace quillmark {

inline constexpr std::string_view edit_flat_refused_text =
    "Only profile documents take entry edits; other documents are patched with patch_json.";

// The fewest leading hex digits of a fingerprint that name stored bytes in an edit.
inline constexpr std::size_t min_expected_fingerprint_length = 32;

// edit_json: `key` (text; a profile key), `updates` (records of PathEdit: a member set, of the
// root or below it, or one entry of a list, of the root or below it, put or removed),
// `expectedFingerprint` (text: the document's fingerprint, or its first
// min_expected_fingerprint_length digits or more). Holding StoreLocks::write, applies the edits to
// the document's text (splice_entry_edits), appends them to its edit log, flushed, and answers
// {"fingerprint": the fingerprint of the edited text}. When the writer named an older text of this
// host's recent edits and none of the edits since touched what these edits touch (the same entry,
// or a member that is or holds what the other changes), the edits are applied over the text as it
// is and the answer adds "over" (the fingerprint they were applied over) and "between" (the edits
// since, in order: {"edits": records, "fingerprint": the text's after them}). Edits over an older
// text that begin with exactly the edits applied since it (whole edits, in order, equal paths and
// values) take those as done: the rest is applied when none of the edits after those touched it,
// and "between" names only those after. A document that moved where the edits go, is missing, or
// takes the edits only as a whole answers stale_document_text (Stale) and nothing is written: the
// writer then saves the whole document with its merge.
[[nodiscard]] CommandResult edit_json(const Args &args, CallContext &ctx);

// The document's text and fingerprint while edits of it wait in its log, else nothing (the stored
// file then holds the whole document).
struct LoggedDocument {
    std::string text;
    std::string fingerprint;
};
[[nodiscard]] std::optional<LoggedDocument> logged_document(const std::filesystem::path &root,
                                                            const std::filesystem::path &document);

// Folds the edits waiting in the document's log into the stored file, which then holds the whole
// document. Whatever reads or writes a profile document other than an edit or logged_document (a
// whole save, a set-aside, a backup) settles it first.
[[nodiscard]] std::expected<void, Error> settle_edit_log(const std::filesystem::path &root,
                                                         const std::filesystem::path &document);

// Removes a document and its edit log (the document first: a log without its document says
// nothing). Missing is success.
[[nodiscard]] std::expected<void, Error>
remove_logged_document(const std::filesystem::path &root, const std::filesystem::path &document);

// How long no edit must come before the log is folded into its document (a minute; tests shorten
// it).
void set_idle_fold_delay(std::chrono::milliseconds delay);

// At quit: the edits waiting in a log are folded into their document.
[[nodiscard]] std::expected<void, Error> fold_edit_logs();

// At start: every log an earlier host left beside a profile document of `profiles` (it ended
// before folding it) is folded into its document; its whole records are kept, a record cut short
// dropped. A log whose document was since written whole, or is missing, is removed.
void fold_left_edit_logs(const std::filesystem::path &root, const std::filesystem::path &profiles);

} // namespace quillmark
