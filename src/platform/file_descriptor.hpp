// An owned POSIX file descriptor, the system calls every file write goes through, and the small
// helpers every raw file write shares.
#pragma once

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <linux/openat2.h>
#include <sys/types.h>

namespace quillmark {

// Owns one descriptor; closing is explicit where its result matters (a late write error can
// surface there on some file systems).
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileDescriptor &operator=(FileDescriptor &&other) noexcept;
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    // Closes now; answers errno of a failed close, 0 on success.
    [[nodiscard]] int close();

private:
    int m_fd;
};

// The system calls that open, write, flush and rename files. One table for the process: the
// system's own calls, which only tests replace (to make one call fail at a time).
struct FileCalls {
    long (*openat2)(int folder, const char *path, open_how *how, std::size_t size);
    int (*openat)(int folder, const char *path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void *bytes, std::size_t size);
    int (*fsync)(int fd);
    int (*renameat)(int from_folder, const char *from, int to_folder, const char *to);
};
[[nodiscard]] FileCalls &file_calls();
// The system's own calls, for restoring the table.
[[nodiscard]] FileCalls system_file_calls();

// Files and folders the application creates are private to the user.
inline constexpr mode_t private_file_mode = 0600;
inline constexpr mode_t private_folder_mode = 0700;

// Creates or truncates `path` for writing (never through a symbolic link; private to the user);
// invalid on failure, with errno set.
[[nodiscard]] FileDescriptor create_or_truncate(const std::filesystem::path &path);

// Writes every byte (a write interrupted by a signal is retried); answers 0 or errno.
[[nodiscard]] int write_all(int fd, std::string_view bytes);

// fsync, retried when a signal interrupts it; answers 0 or errno.
[[nodiscard]] int fsync_retrying(int fd);

// errno as an error code of the system's category.
[[nodiscard]] inline std::error_code last_error() { return {errno, std::system_category()}; }

} // namespace quillmark
