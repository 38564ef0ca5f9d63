// Whole-file reads with POSIX calls: one allocation sized from the file, EINTR retried.
#include "platform/file_read.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmark {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

} // namespace

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(last_error());
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const auto error = last_error();
        ::close(fd);
        return std::unexpected(error);
    }
    std::string bytes;
    // The size is a hint: the file may grow or shrink while it is read.
    bytes.resize(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0) + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const auto error = last_error();
            ::close(fd);
            return std::unexpected(error);
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}

bool is_not_found(const std::error_code &error) {
    return error == std::errc::no_such_file_or_directory;
}

} // namespace quillmark
