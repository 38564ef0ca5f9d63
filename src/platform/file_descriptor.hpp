// An owned POSIX file descriptor and the small helpers every raw file write shares.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillmark {

// Owns one descriptor; closing is explicit where its result matters (a late write error can
// surface there on some file systems).
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    // Closes now; answers errno of a failed close, 0 on success.
    [[nodiscard]] int close();

private:
    int m_fd;
};

// Creates or truncates `path` for writing (never through a symbolic link); invalid on failure,
// with errno set.
[[nodiscard]] FileDescriptor create_or_truncate(const std::filesystem::path &path);

// Writes every byte (a write interrupted by a signal is retried); answers 0 or errno.
[[nodiscard]] int write_all(int fd, std::string_view bytes);

// fsync, retried when a signal interrupts it; answers 0 or errno.
[[nodiscard]] int fsync_retrying(int fd);

// The system's text for an errno value.
[[nodiscard]] std::string system_error_text(int error);

} // namespace quillmark
