// Files and folders reached only beneath one folder (the data folder): no symbolic link, `..` or
// magic link inside it ever leads a read, write or removal outside.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "platform/file_descriptor.hpp"

#include "platform/error.hpp"

namespace quillmark {

// The error of a path that would lead outside its folder; its message is
// outside_folder_text.
[[nodiscard]] std::error_code leads_outside_error();
inline constexpr std::string_view outside_folder_text =
    "Refused: a link in the data folder leads outside it.";

// The error of a path that names something other than a regular file (a FIFO, a socket, a
// device, a folder) where a file is read; its message is not_regular_file_text.
[[nodiscard]] std::error_code not_regular_file_error();
inline constexpr std::string_view not_regular_file_text = "Refused: this is not a regular file.";

// Opens `path` (inside `root`, absolute or relative to it) with the open(2) `flags`, resolving
// every component beneath `root`: with openat2 and RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS, or,
// where the kernel has no openat2, one component at a time refusing every symbolic link. A path
// that leaves `root` (a link out, an absolute link, `..` past it) answers leads_outside_error().
[[nodiscard]] std::expected<FileDescriptor, std::error_code>
open_beneath(const std::filesystem::path &root, const std::filesystem::path &path, int flags,
             mode_t mode = private_file_mode);

// The folder `path` beneath `root`, opened for reading (a descriptor for the *at calls and
// fsync); with MissingFolders::Create, missing folders are made on the way, `root` itself too
// (private to the user).
enum class MissingFolders { Fail, Create };
[[nodiscard]] std::expected<FileDescriptor, std::error_code>
open_folder_beneath(const std::filesystem::path &root, const std::filesystem::path &path,
                    MissingFolders missing);

// Fails with leads_outside_error() when `path` is, or passes through, a link out of `root`;
// a missing file passes. Writers ask before they replace a file.
[[nodiscard]] std::expected<void, std::error_code>
refuse_links_out(const std::filesystem::path &root, const std::filesystem::path &path);

// `file`, opened for reading with O_NONBLOCK, kept when it is a regular file (then blocking
// again), refused as "Is a directory" when it is a folder and with not_regular_file_error() when
// it is anything else.
[[nodiscard]] std::expected<FileDescriptor, std::error_code> regular_file_only(FileDescriptor file);

// The regular file `path` beneath `root`, opened for reading. Anything else there is refused
// with not_regular_file_error() without waiting on it: a FIFO never blocks the reader.
[[nodiscard]] std::expected<FileDescriptor, std::error_code>
open_file_beneath(const std::filesystem::path &root, const std::filesystem::path &path);

// open_file_beneath reached through no symbolic link at all, one that stays inside `root`
// included: a link anywhere on the way (`path` itself, or a folder of it) answers
// leads_outside_error() when it leads outside and linked_path_error() when it stays inside.
[[nodiscard]] std::error_code linked_path_error();
inline constexpr std::string_view linked_path_text =
    "Refused: this is reached through a link in the data folder.";
[[nodiscard]] std::expected<FileDescriptor, std::error_code>
open_file_beneath_without_links(const std::filesystem::path &root,
                                const std::filesystem::path &path);

// The whole regular file beneath `root` into `out`, and the same as a fresh string.
[[nodiscard]] std::expected<void, std::error_code>
read_file_beneath_into(const std::filesystem::path &root, const std::filesystem::path &path,
                       std::string &out);
[[nodiscard]] std::expected<std::string, std::error_code>
read_file_beneath(const std::filesystem::path &root, const std::filesystem::path &path);

// fstat of what `path` names beneath `root` (links inside are not followed out).
[[nodiscard]] std::expected<struct stat, std::error_code>
stat_beneath(const std::filesystem::path &root, const std::filesystem::path &path);

// Whether `path` names a regular file beneath `root` (a link out of it names none).
[[nodiscard]] bool is_file_beneath(const std::filesystem::path &root,
                                   const std::filesystem::path &path);

// Replaces `target` beneath `root` through write_file_atomically in its folder (created when
// missing), with the temporary file `temp_name` beside it; a target that is a link out of
// `root` is refused.
[[nodiscard]] std::expected<void, Error> write_file_beneath(const std::filesystem::path &root,
                                                            const std::filesystem::path &target,
                                                            std::string_view bytes,
                                                            std::string_view temp_name);

// The same through write_file_atomically_held: answers the written file, still open.
[[nodiscard]] std::expected<FileDescriptor, Error>
write_file_beneath_held(const std::filesystem::path &root, const std::filesystem::path &target,
                        std::string_view bytes, std::string_view temp_name);

// Removes the file at `path` (a link is removed itself, never followed); missing is success; a
// folder there answers the system's text.
[[nodiscard]] std::expected<void, Error> remove_file_beneath(const std::filesystem::path &root,
                                                             const std::filesystem::path &path);

// Removes `path` and, when it is a folder, everything in it; links inside are removed, never
// followed. Missing is success.
[[nodiscard]] std::expected<void, Error> remove_tree_beneath(const std::filesystem::path &root,
                                                             const std::filesystem::path &path);

// Renames `from` to `to`, both beneath `root` (a link is renamed itself).
[[nodiscard]] std::expected<void, std::error_code> rename_beneath(const std::filesystem::path &root,
                                                                  const std::filesystem::path &from,
                                                                  const std::filesystem::path &to);

// The entries of the folder `path` beneath `root`, without "." and "..". A link is listed as
// such and never followed.
struct FolderEntry {
    std::string name;
    enum class Kind { File, Folder, Link, Other } kind;
};
[[nodiscard]] std::expected<std::vector<FolderEntry>, std::error_code>
list_folder_beneath(const std::filesystem::path &root, const std::filesystem::path &path);

// Every regular file below the folder `path` beneath `root`, as `path` / its relative path, in
// the order the file system lists them. Links are neither listed nor followed; a folder whose
// name `enter` refuses is skipped. A missing folder holds none.
using EnterFolder = bool (*)(std::string_view name);
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, std::error_code>
list_files_below(const std::filesystem::path &root, const std::filesystem::path &path,
                 EnterFolder enter = nullptr);

} // namespace quillmark
