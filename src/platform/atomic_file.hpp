// Replacing a file so that readers and crashes only ever see the old bytes or the new ones.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_descriptor.hpp"

#include "platform/error.hpp"

namespace quillmark {

// The name of one write's own temporary file, made from `temp_name` ("<name>.tmp"):
// "<name>.<process id>-<write number>.tmp", different for every write of every live process, so
// a writer only ever renames or removes its own file, never another writer's (or another host's).
[[nodiscard]] std::string unique_temporary_name(std::string_view temp_name);

// In the open folder `folder`: writes `bytes` to a fresh temporary file named after `temp_name`
// (unique_temporary_name; a stale file or link of that name is removed first; all bytes written
// with EINTR retry, fsync, close),
// renames it over `name`, then fsyncs the folder. On failure answers the system error text,
// `name` is untouched and the temporary file is gone. A folder that cannot be flushed because
// its file system does not support it counts as flushed; any other failure to flush it is
// reported even though the new bytes are then already in place.
[[nodiscard]] std::expected<void, Error> write_file_atomically(const FileDescriptor &folder,
                                                               std::string_view name,
                                                               std::string_view bytes,
                                                               std::string_view temp_name);

// The same, answering the written file still open: while it is held, its inode number cannot
// name another file, so a later stat of `name` tells whether the file is still this one.
[[nodiscard]] std::expected<FileDescriptor, Error>
write_file_atomically_held(const FileDescriptor &folder, std::string_view name,
                           std::string_view bytes, std::string_view temp_name);

// The same for a file named by path (outside the data folder, e.g. one the user chose): `temp`
// must be in the same folder as `target` so the rename is atomic.
[[nodiscard]] std::expected<void, Error> write_file_atomically(const std::filesystem::path &target,
                                                               std::string_view bytes,
                                                               const std::filesystem::path &temp);

// The two halves of write_file_atomically, for callers that write the temporary file
// themselves (or on another thread). The first creates the fresh, private temporary file; the
// second renames it over `name` and fsyncs the folder, removing it when the rename fails.
[[nodiscard]] std::expected<FileDescriptor, Error>
create_temporary_file(const FileDescriptor &folder, std::string_view temp_name);
[[nodiscard]] std::expected<void, Error>
rename_into_place(const FileDescriptor &folder, std::string_view temp_name, std::string_view name);

// Flushes the open folder `folder` (its new and removed names); answers 0 or errno. A file system
// that cannot flush a folder counts as flushed.
[[nodiscard]] int sync_folder(const FileDescriptor &folder);

// Whether `name` has the form of this application's temporary files (they all end in ".tmp").
[[nodiscard]] bool is_temporary_file_name(std::string_view name);

} // namespace quillmark
