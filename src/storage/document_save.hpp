// The compare-and-save rule of the document store: a write lands only over what its writer saw.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/command.hpp"

namespace quillmark {

enum class DocumentKind { Flat, Profile };

// The answer to a write whose expected fingerprint is not the stored document's.
inline constexpr std::string_view stale_document_text =
    "The saved document changed since this window read it; nothing was written.";

// One write of the store.
struct SaveRequest {
    DocumentKind kind;
    const Json &value;
    // Not null: the stored document (null when missing) must equal it exactly, or, for a profile
    // whose stored document, `expected` and `value` are objects, equal `expected` or `value` by
    // profile_values_equal.
    const Json &expected;
    // Set: the stored document must exist and its bytes must have this fingerprint (see
    // read_fingerprinted_document); otherwise nothing is written, no conflict copy either, and the
    // answer is stale_document_text, so the writer can read the document again and merge. The
    // writer has compared its change with exactly that document, so a profile is left as it is
    // only when it already holds the bytes of `value`. Given instead of `expected`.
    const std::optional<std::string> &expected_fingerprint;
    // Whether the answer carries the fingerprint of the document stored after the save.
    bool answer_fingerprint = false;
};

// What a save left on disk, when the request asked for its fingerprint.
struct SavedDocument {
    std::string fingerprint;  // of the stored document's bytes
    bool holds_value = false; // whether those bytes are exactly the serialised `value`
};

// Writes `value` to `document`, which lies beneath the data folder `root` (temporary sibling,
// flush, rename, flush of the folder; nothing is reached through a link out of `root`). The
// stored document is read and checked on one of `helpers` meanwhile, and a large value is
// serialised on several of them. The caller holds StoreLocks::write.
// - When the stored document is not the one `expected` describes, `value` goes to a conflict copy
//   beside the document (written atomically too) and the answer is the conflict text naming the
//   copy (a Conflict), or saying the copy could not be written and why (Io); the document is
//   untouched. A stale `expected_fingerprint` answers stale_document_text (Stale) and writes
//   nothing.
// - A profile whose stored document already equals `value` by profile_values_equal is not
//   rewritten (its modification time stays); see `expected_fingerprint` for that form.
// Answers what is stored after the save (empty unless `answer_fingerprint`). Read, parse and write
// failures answer the system or JSON error text.
[[nodiscard]] std::expected<SavedDocument, CommandError>
save_document(const std::filesystem::path &root, const std::filesystem::path &document,
              const SaveRequest &request, TaskRunner &helpers);

} // namespace quillmark
