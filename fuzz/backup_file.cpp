// Backup files as the import reads them: any text is refused or read, every image it stages one
// file of the staging folder, a refused file is reported as not JSON, a broken image or a disk
// error, and the text cut into pieces of any sizes reads exactly as the whole text does; the text
// read is JSON as it is. The text repeated in a list up to 128 KiB is read within a few times its
// size, no tree of it ever built.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include <sanitizer/allocator_interface.h>

#include "fuzz_input.hpp"
#include "platform/file_read.hpp"
#include "storage/backup_file.hpp"

namespace quillmark::fuzz_targets::backup_file {

namespace {

// A staging folder for the whole run, emptied after every input.
std::filesystem::path staging(std::string_view name) {
    auto path = std::filesystem::temp_directory_path() /
                ("quillmark-fuzz-backup-" + std::to_string(::getpid()) + "-" + std::string(name));
    std::filesystem::create_directories(path);
    return path;
}

// Every file of `folder` by name, with its bytes.
std::map<std::string, std::string> files_of(const std::filesystem::path &folder) {
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        auto bytes = read_whole_file(entry.path());
        if (!bytes)
            fuzzing::property_broken();
        files.emplace(entry.path().filename().string(), std::move(*bytes));
    }
    return files;
}

void empty(const std::filesystem::path &folder) {
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(entry.path());
}

// Reads `text` in pieces whose sizes `cut` draws (the whole text at once when it draws none).
std::expected<StagedBackup, CommandError> read_in_pieces(std::string_view text,
                                                         const std::filesystem::path &folder,
                                                         std::minstd_rand *cut,
                                                         const BackupLimits &limits = {}) {
    const std::atomic<bool> stop{false};
    BackupReader reader(folder, folder, stop, limits);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t piece =
            cut ? std::uniform_int_distribution<std::size_t>(1, 64)(*cut) : text.size();
        if (auto read = reader.read(text.substr(at, piece)); !read)
            return std::unexpected(read.error());
        at += piece;
    }
    return reader.finish();
}

} // namespace

int run(const std::uint8_t *data, std::size_t size) {
    static const std::filesystem::path whole_folder = staging("whole");
    static const std::filesystem::path pieces_folder = staging("pieces");
    const std::string_view text = fuzzing::as_text(data, size);
    auto whole = read_in_pieces(text, whole_folder, nullptr);
    if (whole) {
        if (files_of(whole_folder).size() != whole->images)
            fuzzing::property_broken();
        // The text goes to the page as it is: it must be JSON on its own.
        if (!Json::accept(whole->text) || whole->text.starts_with("\xEF\xBB\xBF"))
            fuzzing::property_broken();
    } else if (whole.error().code != ErrorCode::InvalidArgs &&
               whole.error().code != ErrorCode::Io) {
        fuzzing::property_broken();
    }
    std::minstd_rand cut(static_cast<std::uint32_t>(size) * 2654435761U +
                         (size ? data[size / 2] : 0U));
    auto pieces = read_in_pieces(text, pieces_folder, &cut);
    if (whole.has_value() != pieces.has_value())
        fuzzing::property_broken();
    if (whole && (whole->text != pieces->text || whole->images != pieces->images ||
                  files_of(whole_folder) != files_of(pieces_folder)))
        fuzzing::property_broken();
    if (!whole && (whole.error().code != pieces.error().code ||
                   whole.error().message != pieces.error().message))
        fuzzing::property_broken();
    empty(whole_folder);
    empty(pieces_folder);

    // The input's text many times over in one list: however densely it packs small values, the
    // reader never builds its tree; it holds the text (with the room its growth left) and the
    // string being read, or refuses it.
    // At most 128 KiB of it, enough for the bound to show, so one input stays well within the
    // fuzzer's time limit under the sanitizers on a loaded machine.
    constexpr std::size_t most_text = std::size_t{128} << 10;
    const std::size_t copies = std::min<std::size_t>(
        1 + (size ? data[0] : 0U) % 200, std::max<std::size_t>(1, most_text / (size + 1)));
    std::string many = "[";
    for (std::size_t i = 0; i < copies; ++i) {
        many += i ? "," : "";
        many += text;
    }
    many += "]";
    constexpr BackupLimits limits{
        .text_bytes = std::size_t{1} << 20, .tree_per_text_byte = 4, .tree_floor_bytes = 64 << 10};
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    {
        auto read = read_in_pieces(many, whole_folder, nullptr, limits);
        const std::size_t held = __sanitizer_get_current_allocated_bytes() - before;
        // The text, the string being read and the keys leading to it, each at most twice its
        // size as it grew, and the frames' own room.
        if (read && held > 6 * many.size() + (std::size_t{1} << 20))
            fuzzing::property_broken();
        if (!read && read.error().code != ErrorCode::InvalidArgs &&
            read.error().code != ErrorCode::Io)
            fuzzing::property_broken();
    }
    empty(whole_folder);
    return 0;
}

} // namespace quillmark::fuzz_targets::backup_file
