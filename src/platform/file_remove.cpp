// Removing one file with unlink, which refuses folders.
#include "platform/file_remove.hpp"

#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace quillmark {

std::expected<void, std::string> remove_file_if_present(const std::filesystem::path &path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR)
        return {};
    return std::unexpected(std::error_code(errno, std::system_category()).message());
}

} // namespace quillmark
