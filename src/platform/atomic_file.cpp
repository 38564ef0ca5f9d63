// Temp-sibling, flush, rename, flush-folder file replacement on POSIX.
#include "platform/atomic_file.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "platform/file_descriptor.hpp"

namespace quillmark {
namespace {

enum class Flush { No, Yes };

// Creates or truncates `path`, writes every byte and closes it; answers 0 or errno.
int write_file(const std::filesystem::path &path, std::string_view bytes, Flush flush) {
    FileDescriptor file = create_or_truncate(path);
    if (!file.valid())
        return errno;
    if (int error = write_all(file.get(), bytes))
        return error;
    if (flush == Flush::Yes) {
        if (int error = fsync_retrying(file.get()))
            return error;
    }
    return file.close();
}

int sync_folder(const std::filesystem::path &folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return errno;
    const int error = fsync_retrying(dir.get());
    // Some file systems cannot flush a folder; the rename is then as durable as it gets.
    if (error == EINVAL || error == ENOTSUP)
        return 0;
    return error;
}

} // namespace

std::expected<void, std::string> write_flushed_file(const std::filesystem::path &temp,
                                                    std::string_view bytes) {
    if (int error = write_file(temp, bytes, Flush::Yes))
        return std::unexpected(system_error_text(error));
    return {};
}

std::expected<void, std::string> rename_into_place(const std::filesystem::path &temp,
                                                   const std::filesystem::path &target) {
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return std::unexpected(system_error_text(errno));
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    if (int error = sync_folder(folder))
        return std::unexpected(system_error_text(error));
    return {};
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path &target,
                                                       std::string_view bytes,
                                                       const std::filesystem::path &temp) {
    if (auto written = write_flushed_file(temp, bytes); !written)
        return written;
    return rename_into_place(temp, target);
}

std::expected<void, std::string> write_file_directly(const std::filesystem::path &path,
                                                     std::string_view bytes) {
    if (int error = write_file(path, bytes, Flush::No)) {
        return std::unexpected(system_error_text(error));
    }
    return {};
}

} // namespace quillmark
