// Temp-sibling, flush, rename, flush-folder file replacement on POSIX.
#include "platform/atomic_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace quillmark {
namespace {

// Replaces a file by writing the new bytes to a uniquely named temporary file in the same folder,
// flushing it, renaming it over the target and flushing the folder. That order matters: flushing
// the data before the rename keeps the target name from pointing at unwritten contents after a
// crash. The path overload opens the folder and hands over to the folder-based one, and the held
// variant differs by keeping the file open. System calls report failure as errno values, which
// become Error at the outer functions.
constexpr std::string_view temporary_suffix = ".tmp";

// Writes every byte to the open temporary file and flushes it; answers 0 or errno.
int write_flushed(const FileDescriptor &file, std::string_view bytes) {
    if (int error = write_all(file.get(), bytes))
        return error;
    return fsync_retrying(file.get());
}

// The same, then closes it.
int fill(FileDescriptor file, std::string_view bytes) {
    if (int error = write_flushed(file, bytes))
        return error;
    // The result of close is passed on, so a failure reported only then still stops the rename.
    return file.close();
}

} // namespace

int sync_folder(const FileDescriptor &folder) {
    const int error = fsync_retrying(folder.get());
    // Some file systems cannot flush a folder; the rename is then as durable as it gets.
    if (error == EINVAL || error == ENOTSUP)
        return 0;
    return error;
}

std::expected<FileDescriptor, Error> create_temporary_file(const FileDescriptor &folder,
                                                           std::string_view temp_name) {
    // The copy supplies the terminating NUL that a string_view does not promise.
    const std::string temp(temp_name);
    // A leftover of an interrupted write, or anything planted under our name, goes first.
    if (::unlinkat(folder.get(), temp.c_str(), 0) != 0 && errno != ENOENT)
        return std::unexpected(errno_error(errno));
    while (true) {
        // O_EXCL makes the open fail if the name has reappeared since the unlink, so the
        // descriptor always belongs to a newly created file. Only an interrupted call is retried.
        FileDescriptor file(file_calls().openat(
            folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
            private_file_mode));
        if (file.valid())
            return file;
        if (errno != EINTR)
            return std::unexpected(errno_error(errno));
    }
}

std::expected<void, Error> rename_into_place(const FileDescriptor &folder,
                                             std::string_view temp_name, std::string_view name) {
    const std::string temp(temp_name);
    const std::string target(name);
    while (file_calls().renameat(folder.get(), temp.c_str(), folder.get(), target.c_str()) != 0) {
        if (errno == EINTR)
            continue;
        // Saved first, because unlinkat may overwrite errno.
        const int error = errno;
        (void)::unlinkat(folder.get(), temp.c_str(), 0);
        return std::unexpected(errno_error(error));
    }
    // By now the temporary name no longer exists, so a failure here has nothing to remove and does
    // not undo the rename.
    if (int error = sync_folder(folder))
        return std::unexpected(errno_error(error));
    return {};
}

// The suffix is taken off and put back at the end, so is_temporary_file_name still recognises the
// result: "a.json.tmp" in process 4021 becomes "a.json.4021-1.tmp" on the first write. The counter
// is atomic, so two threads cannot draw the same number.
std::string unique_temporary_name(std::string_view temp_name) {
    static std::atomic<std::uint64_t> writes{0};
    if (temp_name.ends_with(temporary_suffix))
        temp_name.remove_suffix(temporary_suffix.size());
    return std::string(temp_name) + "." + std::to_string(::getpid()) + "-" +
           std::to_string(writes.fetch_add(1) + 1) + std::string(temporary_suffix);
}

std::expected<void, Error> write_file_atomically(const FileDescriptor &folder,
                                                 std::string_view name, std::string_view bytes,
                                                 std::string_view base_temp_name) {
    const std::string temp_name = unique_temporary_name(base_temp_name);
    auto file = create_temporary_file(folder, temp_name);
    if (!file)
        return std::unexpected(file.error());
    // `fill` consumes the descriptor, so the file is closed before it is renamed.
    if (int error = fill(std::move(*file), bytes)) {
        (void)::unlinkat(folder.get(), temp_name.c_str(), 0);
        return std::unexpected(errno_error(error));
    }
    return rename_into_place(folder, temp_name, name);
}

std::expected<FileDescriptor, Error> write_file_atomically_held(const FileDescriptor &folder,
                                                                std::string_view name,
                                                                std::string_view bytes,
                                                                std::string_view base_temp_name) {
    const std::string temp_name = unique_temporary_name(base_temp_name);
    auto file = create_temporary_file(folder, temp_name);
    if (!file)
        return std::unexpected(file.error());
    // Flushes without closing, since the caller receives this descriptor.
    if (int error = write_flushed(*file, bytes)) {
        (void)::unlinkat(folder.get(), temp_name.c_str(), 0);
        return std::unexpected(errno_error(error));
    }
    if (auto renamed = rename_into_place(folder, temp_name, name); !renamed)
        return std::unexpected(renamed.error());
    // The descriptor refers to the file, not its name, so after the rename it is the file now
    // found under `name`.
    return std::move(*file);
}

std::expected<void, Error> write_file_atomically(const std::filesystem::path &target,
                                                 std::string_view bytes,
                                                 const std::filesystem::path &temp) {
    // A bare name such as "report.txt" has no parent path, and an empty path cannot be opened, so
    // the current folder is used.
    const std::filesystem::path folder_path =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    FileDescriptor folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return std::unexpected(errno_error(errno));
    // Only the last part of `temp` is used; the temporary file is created in the target's folder.
    return write_file_atomically(folder, target.filename().native(), bytes,
                                 temp.filename().native());
}

bool is_temporary_file_name(std::string_view name) {
    // The strict comparison excludes the bare name ".tmp", which has nothing before the suffix.
    return name.size() > temporary_suffix.size() && name.ends_with(temporary_suffix);
}

} // namespace quillmark
