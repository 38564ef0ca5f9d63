// Entry edits of a profile document: fingerprint check, splice and atomic write under the lock.
#include "storage/document_edit.hpp"

#include <mutex>

#include <sys/stat.h>

#include "platform/beneath.hpp"
#include "platform/file_read.hpp"
#include "storage/document_patch.hpp"
#include "storage/document_save.hpp"
#include "storage/entry_splice.hpp"
#include "storage/json_store.hpp"
#include "storage/kept_fingerprint.hpp"

namespace quillmark {

namespace {

// The text the last entry edit wrote, with its fingerprint and its file held open. While the file
// at the document's path is still that file, unchanged (same inode, which cannot be reused while
// it is held, same size and change times), the next edit starts from this text instead of reading
// and hashing the file again; whoever wrote it, so one held text serves the whole process.
// `spare` keeps the room the next text is written into; `index` where the entries of the list last
// edited stand in `text`, so the next edit of that list reads none of it; `digest` the hash's
// state along `text`, so the next fingerprint hashes only from where the text changed.
struct HeldEditText {
    std::filesystem::path document;
    std::string text;
    std::string fingerprint;
    KeptFingerprint digest;
    FileDescriptor file{-1};
    struct stat identity {};
    std::string spare;
    EntryIndex index;
};

struct HeldEdit {
    std::mutex lock;
    HeldEditText text;
};

HeldEdit &last_edit() {
    static HeldEdit held;
    return held;
}

// Whether `expected` names the stored bytes of `fingerprint`: the whole fingerprint, or at least
// its first half. 128 bits tell two texts apart as surely as 256 here (no one chooses the texts to
// collide) and halve what every edit request spends on naming the bytes it was made over.
bool names_fingerprint(std::string_view fingerprint, std::string_view expected) {
    return expected.size() >= min_expected_fingerprint_length && fingerprint.starts_with(expected);
}

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Whether `held` still holds what is stored at `document`.
bool holds_stored(const HeldEditText &held, const std::filesystem::path &root,
                  const std::filesystem::path &document) {
    if (!held.file.valid() || held.document != document)
        return false;
    auto info = stat_beneath(root, document);
    return info && same_file(*info, held.identity);
}

// The stored document's text in `held.text` and its fingerprint in `held.fingerprint`, read from
// disk unless `held` already holds them.
std::expected<void, CommandError> load_stored(HeldEditText &held, const std::filesystem::path &root,
                                              const std::filesystem::path &document) {
    if (holds_stored(held, root, document))
        return {};
    held.file = FileDescriptor(-1);
    held.index = {};
    held.document = document;
    if (auto read = read_file_beneath_into(root, document, held.text); !read) {
        if (is_not_found(read.error()))
            return reject(ErrorCode::Stale, std::string(stale_document_text));
        return std::unexpected(system_error(read.error()));
    }
    held.digest.clear();
    held.fingerprint = held.digest.of({}, held.text);
    return {};
}

} // namespace

CommandResult edit_json(const Args &args, CallContext &ctx) {
    const std::string &key = args.text("key");
    if (!is_profile_key(key))
        return reject(ErrorCode::Refused, std::string(edit_flat_refused_text));
    const auto &edits = args.records<PathEdits>("updates");
    for (const PathEdit &edit : edits) {
        if (!is_safe_edit_path(edit.path))
            return reject(ErrorCode::InvalidArgs, std::string(invalid_document_path_text));
        // The value sits below the root and, for an entry, its list: the whole must stay readable.
        Json placed = edit.value;
        for (std::size_t level = 0; level <= edit.path.size(); ++level)
            placed = Json::array({std::move(placed)});
        if (auto readable = check_readable_depth(placed); !readable)
            return reject(ErrorCode::InvalidArgs, readable.error().message);
    }
    auto guard = ctx.app.store.write.acquire();
    if (!guard)
        return std::unexpected(guard.error());
    auto document = json_key_path(ctx.app.data_dir, key);
    if (!document)
        return reject(ErrorCode::InvalidArgs, document.error().message);
    const std::filesystem::path &root = *ctx.app.data_dir;
    HeldEdit &last = last_edit();
    const std::scoped_lock held_lock(last.lock);
    HeldEditText &held = last.text;
    if (auto loaded = load_stored(held, root, *document); !loaded)
        return std::unexpected(loaded.error());
    if (!names_fingerprint(held.fingerprint, args.text("expectedFingerprint")))
        return reject(ErrorCode::Stale, std::string(stale_document_text));
    if (!splice_entry_edits_into(held.text, edits, held.spare, held.index))
        return reject(ErrorCode::Stale, std::string(stale_document_text));
    if (auto readable = check_readable_size(held.spare.size()); !readable) {
        held.index = {}; // it tells where things stand in the text not written
        return reject(ErrorCode::InvalidArgs, readable.error().message);
    }
    // From here `held` no longer names the stored file until the new one is in place.
    held.file = FileDescriptor(-1);
    auto written = write_file_beneath_held(root, *document, held.spare,
                                           document_temp_path(*document).filename().native());
    if (!written)
        return std::unexpected(written.error());
    std::swap(held.text, held.spare);
    held.fingerprint = held.digest.of(held.spare, held.text);
    if (::fstat(written->get(), &held.identity) == 0)
        held.file = std::move(*written);
    return Json{{"fingerprint", held.fingerprint}};
}

} // namespace quillmark
