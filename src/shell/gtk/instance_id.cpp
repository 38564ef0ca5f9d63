// The session-bus name of a desktop launch, by its data folder.
#include "shell/gtk/instance_id.hpp"

#include "platform/sha256.hpp"

namespace quillmark::gtk {

std::string instance_app_id(std::string_view app_id,
                            const std::optional<std::filesystem::path> &data_dir,
                            const std::optional<std::filesystem::path> &home) {
    std::string id(app_id);
    if (!data_dir)
        return id;
    std::filesystem::path folder = data_dir->lexically_normal();
    if (folder.has_parent_path() && folder.filename().empty())
        folder = folder.parent_path(); // written with a trailing "/"
    if (home && folder == (*home / ".local" / "share" / std::string(app_id)).lexically_normal())
        return id;
    return id + ".d" + sha256_hex(folder.native()).substr(0, 16);
}

} // namespace quillmark::gtk
