// The folders of the application-data folder that exist from start-up on, and the start-up
// sweep of temporary files that interrupted writes left behind.
#include "storage/data_folders.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/atomic_file.hpp"
#include "platform/beneath.hpp"
#include "storage/backup_file.hpp"
#include "storage/document_edit.hpp"
#include "storage/import_journal.hpp"

namespace quillmark {
namespace fs = std::filesystem;
namespace {

// Nothing the application writes lies deeper than this below the data folder.
constexpr int max_sweep_depth = 12;

// Partial tick imports end in ".tmp" too, but they are datasets being built, not leftovers.
bool is_swept_folder(const fs::path &relative) { return relative != "market_data/ticks"; }

void sweep(const fs::path &root, const fs::path &relative, int depth) {
    auto entries = list_folder_beneath(root, root / relative);
    if (!entries)
        return;
    for (const FolderEntry &entry : *entries) {
        const fs::path inner = relative / entry.name;
        if (entry.kind == FolderEntry::Kind::Folder && depth < max_sweep_depth &&
            is_swept_folder(inner)) {
            sweep(root, inner, depth + 1);
        } else if (entry.kind != FolderEntry::Kind::Folder && is_temporary_file_name(entry.name)) {
            (void)remove_file_beneath(root, root / inner);
        }
    }
}

} // namespace

std::expected<void, Error> create_data_folder(const std::filesystem::path &data_dir) {
    std::error_code error;
    fs::create_directories(data_dir.parent_path(), error);
    if (error)
        return std::unexpected(system_error(error));
    if (::mkdir(data_dir.c_str(), private_folder_mode) != 0 && errno != EEXIST)
        return std::unexpected(errno_error(errno));
    FileDescriptor folder(::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || ::fchmod(folder.get(), private_folder_mode) != 0)
        return std::unexpected(errno_error(errno));
    return {};
}

std::expected<void, Error>
ensure_data_folders(const std::expected<std::filesystem::path, Error> &data_dir) {
    if (!data_dir)
        return std::unexpected(data_dir.error());
    if (auto made = create_data_folder(*data_dir); !made)
        return made;
    for (const char *folder : {"data/profiles", "screenshots", "market_data/ticks", "memory"}) {
        auto made = open_folder_beneath(*data_dir, *data_dir / folder, MissingFolders::Create);
        if (!made)
            return std::unexpected(system_error(made.error()));
    }
    // Nothing waits in the staging folder across launches: a backup run ends with its host, and
    // one that was killed left its export, or its import's folder of images, behind.
    if (auto staging = backup_staging_dir(data_dir); staging)
        (void)remove_tree_beneath(*data_dir, *staging);
    remove_unlisted_imports(*data_dir);
    fold_left_edit_logs(*data_dir, *data_dir / "data" / "profiles");
    sweep(*data_dir, fs::path(), 0);
    return {};
}

} // namespace quillmark
