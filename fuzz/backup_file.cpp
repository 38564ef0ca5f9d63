// Backup files as the import reads them: any text is refused or read, every image it stages one
// file of the staging folder, and a refused file is reported as not JSON, a broken image or a disk
// error.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "fuzz_input.hpp"
#include "storage/backup_file.hpp"

using namespace quillmark;

namespace {

// One staging folder for the whole run, emptied after every input.
const std::filesystem::path &staging() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("quillmark-fuzz-backup-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::atomic<bool> stop{false};
    auto read = read_backup_staged(fuzzing::as_text(data, size), staging(), stop);
    if (read) {
        std::size_t files = 0;
        for (const auto &entry : std::filesystem::directory_iterator(staging()))
            files += entry.is_regular_file() ? 1 : 0;
        if (files != read->images)
            fuzzing::property_broken();
    } else if (read.error().code != ErrorCode::InvalidArgs && read.error().code != ErrorCode::Io) {
        fuzzing::property_broken();
    }
    for (const auto &entry : std::filesystem::directory_iterator(staging()))
        std::filesystem::remove_all(entry.path());
    return 0;
}
