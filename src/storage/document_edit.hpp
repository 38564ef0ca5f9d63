// edit_json: entry edits of a stored profile document, made on its text in one locked step.
#pragma once

#include <cstddef>
#include <string_view>

#include "bridge/command.hpp"

namespace quillmark {

inline constexpr std::string_view edit_flat_refused_text =
    "Only profile documents take entry edits; other documents are patched with patch_json.";

// The fewest leading hex digits of a fingerprint that name stored bytes in an edit.
inline constexpr std::size_t min_expected_fingerprint_length = 32;

// edit_json: `key` (text; a profile key), `updates` (records of PathEdit: a member set, of the
// root or below it, or one entry of a list at the root put or removed), `expectedFingerprint`
// (text: the stored bytes' fingerprint, or its first min_expected_fingerprint_length digits or
// more). Holding StoreLocks::write, applies the edits to the stored bytes (splice_entry_edits)
// when their fingerprint begins with `expectedFingerprint`, writes the result atomically and
// answers {"fingerprint": the fingerprint of the stored bytes}. A document that changed since, is
// missing, or takes the edits only as a whole answers stale_document_text (Stale) and nothing is
// written: the writer then saves the whole document with its merge.
[[nodiscard]] CommandResult edit_json(const Args &args, CallContext &ctx);

} // namespace quillmark
