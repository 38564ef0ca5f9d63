// The compare-and-save rule of the document store: a write lands only over what its writer saw.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "bridge/command.hpp"

namespace quillmark {

enum class DocumentKind { Flat, Profile };

// Writes `value` to `document`, which lies beneath the data folder `root` (temporary sibling,
// flush, rename, flush of the folder; nothing is reached through a link out of `root`). The
// caller holds store_write_lock.
// - `expected` not null: the stored document (null when missing) must equal it exactly, or, for
//   a profile whose stored document, `expected` and `value` are objects, equal `expected` or
//   `value` by profile_values_equal. Otherwise `value` goes to a conflict copy beside the
//   document (written atomically too) and the answer is the conflict text naming the copy, or
//   saying the copy could not be written and why; the document is untouched. The first is a
//   Conflict, the second Io.
// - A profile whose stored document already equals `value` by profile_values_equal is not
//   rewritten (its modification time stays).
// Read, parse and write failures answer the system or JSON error text.
[[nodiscard]] std::expected<void, CommandError> save_document(const std::filesystem::path &root,
                                                              const std::filesystem::path &document,
                                                              DocumentKind kind, const Json &value,
                                                              const Json &expected);

} // namespace quillmark
