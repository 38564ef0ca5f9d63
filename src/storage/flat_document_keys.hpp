// Listing the flat documents of the store (data/<key>.json), which list_json_keys never names.
#pragma once

#include "bridge/command.hpp"

namespace quillmark {

// `prefix` (text): the keys of the flat documents whose key begins with `prefix`, sorted. A flat
// document is a regular file data/<key>.json whose key reads back to that same file: a sanitised
// identifier that is neither "global" nor a profile key, so conflict copies, temporary files,
// folders and links are never listed. A missing data folder lists nothing.
[[nodiscard]] CommandResult list_json_flat_keys(const Args &args, CallContext &ctx);

} // namespace quillmark
