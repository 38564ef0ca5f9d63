// An owned POSIX file descriptor and the small helpers every raw file write shares.
#include "platform/file_descriptor.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillmark {
namespace {

// Opening, writing and flushing here go through one process-wide table, looked up anew for each
// call, so a replaced entry takes effect at once. Closing bypasses the table. Failures come back
// as errno values, or as a negative descriptor that owns nothing.
long system_openat2(int folder, const char *path, open_how *how, std::size_t size) {
    return ::syscall(SYS_openat2, folder, path, how, size);
}

// openat is variadic, so its own address would not fit the table's four-parameter pointer.
int system_openat(int folder, const char *path, int flags, mode_t mode) {
    return ::openat(folder, path, flags, mode);
}

} // namespace

FileDescriptor::~FileDescriptor() {
    if (m_fd >= 0)
        ::close(m_fd);
}

FileDescriptor &FileDescriptor::operator=(FileDescriptor &&other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        // Otherwise both objects would close the same number.
        other.m_fd = -1;
    }
    return *this;
}

int FileDescriptor::close() {
    const int result = ::close(m_fd);
    // Cleared even after a failed close: Linux frees the number anyway, and the destructor must
    // not close it again.
    m_fd = -1;
    return result == 0 ? 0 : errno;
}

FileCalls system_file_calls() {
    return {system_openat2, system_openat, ::write, ::fsync, ::renameat};
}

FileCalls &file_calls() {
    static FileCalls calls = system_file_calls();
    return calls;
}

FileDescriptor create_or_truncate(const std::filesystem::path &path) {
    return FileDescriptor(file_calls().openat(AT_FDCWD, path.c_str(),
                                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                                              private_file_mode));
}

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = file_calls().write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO; // no progress and no error: never spin on it
        // A write may be short: 4 of 10 bytes written leaves 6 for the next round.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int fsync_retrying(int fd) {
    while (file_calls().fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

} // namespace quillmark
