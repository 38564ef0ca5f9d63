// Replacing a file so that readers and crashes only ever see the old bytes or the new ones.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmark {

// Writes `bytes` to `temp` (created/truncated, all bytes written with EINTR retry, fsync,
// close), renames it over `target`, then fsyncs the folder. On failure answers the system
// error text; `target` is untouched (the temp file may remain).
// `temp` must be in the same folder as `target` so the rename is atomic. A folder that cannot
// be flushed because its file system does not support it counts as flushed; any other failure
// to flush it is reported even though the new bytes are then already in place.
[[nodiscard]] std::expected<void, std::string>
write_file_atomically(const std::filesystem::path &target, std::string_view bytes,
                      const std::filesystem::path &temp);

// The two halves of write_file_atomically, for callers that do other work in between (or on
// another thread): the first creates/truncates `temp`, writes every byte, fsyncs and closes it;
// the second renames `temp` over `target` and fsyncs the folder. Errors as above.
[[nodiscard]] std::expected<void, std::string> write_flushed_file(const std::filesystem::path &temp,
                                                                  std::string_view bytes);
[[nodiscard]] std::expected<void, std::string>
rename_into_place(const std::filesystem::path &temp, const std::filesystem::path &target);

// Creates or truncates `path` and writes `bytes` into it, with no flush and no rename: for
// files that are never read back by the system (a crash can leave them short).
[[nodiscard]] std::expected<void, std::string>
write_file_directly(const std::filesystem::path &path, std::string_view bytes);

} // namespace quillmark
