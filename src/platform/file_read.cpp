// Whole-file reads with POSIX calls: sized from the file once, EINTR retried.
#include "platform/file_read.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_descriptor.hpp"
#include "platform/huge_pages.hpp"

namespace quillmark {

std::expected<void, std::error_code> read_whole_file_into(const std::filesystem::path &path,
                                                          std::string &out) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return std::unexpected(last_error());
    return read_open_file_into(file, out);
}

std::expected<void, std::error_code> read_open_file_into(const FileDescriptor &file,
                                                         std::string &out) {
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return std::unexpected(last_error());
    // The size is a hint: the file may grow or shrink while it is read.
    const std::size_t hinted = static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0) + 1;
    if (out.capacity() < hinted) {
        // Fresh memory for a large file is faulted in a huge page at a time, not 4 KiB.
        out.reserve(hinted);
        advise_huge_pages(out.data(), out.capacity());
    }
    out.resize(hinted);
    std::size_t filled = 0;
    while (true) {
        if (filled == out.size())
            out.resize(out.size() * 2);
        const ssize_t got = ::read(file.get(), out.data() + filled, out.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_error());
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    out.resize(filled);
    return {};
}

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path &path) {
    std::string bytes;
    if (auto read = read_whole_file_into(path, bytes); !read)
        return std::unexpected(read.error());
    return bytes;
}

bool is_not_found(const std::error_code &error) {
    return error == std::errc::no_such_file_or_directory;
}

} // namespace quillmark
