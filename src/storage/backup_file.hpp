// The backup file: written from the stored profile documents with their image files embedded as
// data URLs, and read back with every embedded image set aside in a staging folder as it is met,
// until the page's plan of the new profiles says where each image belongs.
#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/command.hpp"
#include "bridge/json.hpp"
#include "storage/image_files.hpp"
#include "storage/json_store.hpp"

namespace quillmark {

// What a trade image reference in a staged backup starts with: the rest is the staged file's name.
inline constexpr std::string_view staged_image_prefix = "qm-staged:";

// What an export is doing: reading a profile's document, then its screenshots.
enum class BackupStep { Profile, Screenshots };

// Called before each step of each profile: its number from 1, the count, its name and the step.
using BackupProgress =
    std::function<void(std::size_t, std::size_t, const std::string &, BackupStep)>;

// The file folder where backups being written or read wait (beneath the data folder). Every file
// in it ends in ".tmp", so the start-up clean-up removes what an interrupted backup left.
[[nodiscard]] std::expected<std::filesystem::path, Error> backup_staging_dir(const DataDir &dir);

// The backup file for `backup`, an object whose members are written in their order and whose
// `profiles` lists the profile entries {id, name, type, createdAt} to export: each entry becomes
// the payload of its stored document, every image file it refers to embedded as a data URL and
// every stored path removed. Written to `sink` as the page's JSON.stringify(value, null, 2) writes
// it, as it is produced: one profile's document and one trade's images are held at a time. A
// missing document ends the export with its reason, so does `stop`; so does a missing image file
// (a NotFound error whose text begins with missing_image_prefix and names the profile and the
// trade) unless `without_missing_images`, which leaves its place null. The sink may then have
// taken part of the file.
inline constexpr std::string_view missing_image_prefix = "Screenshot file missing";

[[nodiscard]] std::expected<void, CommandError>
write_backup(const DataDir &dir, const Json &backup, TextSink &sink, const BackupProgress &progress,
             const std::atomic<bool> &stop, bool without_missing_images = false);

// A backup file read with its images staged: `text` is the file's JSON text with each embedded
// image at a trade image place replaced by staged_image_prefix + the name of its file in `folder`
// ("<n>-<sha256>.<png|webp|jpg>.tmp"), without a byte order mark. It is text nlohmann's parser
// reads, so it can travel to the page as it is: the host never builds its tree.
struct StagedBackup {
    std::string text;
    std::size_t images = 0;
};

// What a backup's read may take. The images are staged as files and never held, so they weigh
// nothing here: the limits are on the rest of the text and on the tree read from it.
struct BackupLimits {
    // The text without its images; a backup past it is refused as too large.
    std::size_t text_bytes = max_json_bytes;
    // One image's bytes: an image past it is refused, naming it, as soon as its text is longer
    // than such an image's, before it is held whole.
    std::uint64_t image_bytes = max_screenshot_bytes;
    // The tree of that text (the parser's, counted without being built; the page builds one of
    // the same values) may take this many times its size in memory, or `tree_floor_bytes` when
    // that is more: a backup the app wrote, indented, takes one to three times; one packed with
    // small values past the bound is refused.
    std::size_t tree_per_text_byte = 4;
    std::size_t tree_floor_bytes = std::size_t{1} << 20;
};

// The refusals past each limit.
[[nodiscard]] std::string backup_text_too_large_text(const BackupLimits &limits);
[[nodiscard]] std::string backup_tree_too_large_text(std::size_t tree_bytes);

// Reads a backup file piece by piece as it arrives, in pieces of any size: every data URL at a
// trade image place (entry evidence, a chart section's image, an annotated gallery's images) is
// decoded and written into `folder` (which must exist) as soon as its text has arrived; the rest of
// the text, without its images, waits for finish(), which checks it with one pass of the parser
// that builds nothing. Not JSON is an InvalidArgs error, so is a
// malformed image, and so is a text past one of `limits` (with the limit's refusal); a write that
// fails is an Io error and `stop` cancels (kind Cancelled). After an
// error every call answers it again, and the caller removes the folder: nothing outside it was
// written. The same file gives the same answer and the same files however it is cut.
class BackupReader {
public:
    // `folder` lies beneath `root` (the data folder): every image is written through it.
    BackupReader(std::filesystem::path root, std::filesystem::path folder,
                 const std::atomic<bool> &stop, BackupLimits limits = {});
    ~BackupReader();
    BackupReader(const BackupReader &) = delete;
    BackupReader &operator=(const BackupReader &) = delete;

    [[nodiscard]] std::expected<void, CommandError> read(std::string_view piece);
    // The file read whole: its text, each staged image at its place by its reference.
    [[nodiscard]] std::expected<StagedBackup, CommandError> finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Stores the images of `trades` (the trades of one new profile, ids already checked) as image
// files of `profile_id`, as the page's save of embedded images does: staged images are moved from
// `folder`, data URLs decoded, and file references of this computer copied; each place then holds
// its file reference with its stored path beside it. Answers the trades. On failure every file it
// wrote is removed again.
[[nodiscard]] std::expected<Json, CommandError>
store_staged_images(const DataDir &dir, const std::filesystem::path &folder,
                    std::string_view profile_id, Json trades);

} // namespace quillmark
