// The folders of the application-data folder that exist from start-up on.
#include "storage/data_folders.hpp"

#include <system_error>

namespace quillmark {

std::expected<void, std::string>
ensure_data_folders(const std::expected<std::filesystem::path, std::string> &data_dir) {
    if (!data_dir)
        return std::unexpected(data_dir.error());
    for (const char *folder : {"data/profiles", "screenshots", "market_data/ticks", "memory"}) {
        std::error_code error;
        std::filesystem::create_directories(*data_dir / folder, error);
        if (error)
            return std::unexpected(error.message());
    }
    return {};
}

} // namespace quillmark
