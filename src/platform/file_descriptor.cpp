// An owned POSIX file descriptor and the small helpers every raw file write shares.
#include "platform/file_descriptor.hpp"

#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace quillmark {

FileDescriptor::~FileDescriptor() {
    if (m_fd >= 0)
        ::close(m_fd);
}

int FileDescriptor::close() {
    const int result = ::close(m_fd);
    m_fd = -1;
    return result == 0 ? 0 : errno;
}

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO; // no progress and no error: never spin on it
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

std::string system_error_text(int error) {
    return std::error_code(error, std::system_category()).message();
}

} // namespace quillmark
