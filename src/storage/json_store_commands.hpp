// The document store's commands: read, write, delete and list documents, and the data folder.
#pragma once

#include "bridge/command.hpp"

namespace quillmark {

// `key` (text): the document, or null when there is none.
[[nodiscard]] CommandResult read_json(const Args &args, CallContext &ctx);

// `key` (text), `value` (any), `expected` (any, null = nothing expected): null. See
// save_document for the compare-and-save rule; the whole write holds StoreLocks::write.
[[nodiscard]] CommandResult write_json(const Args &args, CallContext &ctx);

// `key` (text): null; a missing document is success.
[[nodiscard]] CommandResult delete_json(const Args &args, CallContext &ctx);

// `key` (text): renames the stored document to a "damaged-<nanoseconds>" sibling beside it, so a
// fresh one can be written while the old bytes stay for the user; answers the kept file's path,
// or null when there is no document. Holds StoreLocks::write.
[[nodiscard]] CommandResult set_aside_json(const Args &args, CallContext &ctx);

// The keys of every entry of data/profiles ("profile_" + the entry's stem), unsorted.
[[nodiscard]] CommandResult list_json_keys(const Args &args, CallContext &ctx);

// The application-data folder as text.
[[nodiscard]] CommandResult get_data_dir_path(const Args &args, CallContext &ctx);

} // namespace quillmark
