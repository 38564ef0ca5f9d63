// Entry edits of a profile document: fingerprint check and splice under the lock, each edit
// appended to the document's edit log and flushed; the log folded into the document when it has
// grown as large as the document, when no edit came for a while, at quit and at the next start.
#include "storage/document_edit.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.hpp"
#include "platform/beneath.hpp"
#include "platform/file_read.hpp"
#include "platform/sha256.hpp"
#include "storage/document_patch.hpp"
#include "storage/document_save.hpp"
#include "storage/edit_log.hpp"
#include "storage/entry_splice.hpp"
#include "storage/json_compare.hpp"
#include "storage/json_store.hpp"
#include "storage/kept_fingerprint.hpp"

namespace quillmark {

namespace {

// How long the host waits after the last edit before it folds the log: a session of edits (a
// replay stepped bar by bar, at a trader's pace, with pauses to read the chart) appends to the
// log, and the document is written whole once the trader has left it alone for a minute.
constexpr std::chrono::milliseconds idle_fold_delay = std::chrono::minutes(1);
// A log is folded once it is larger than its document, or than this for a small one: the whole
// writes then cost at most about as much as the edits themselves, and a start after a kill reads
// at most twice the document.
constexpr std::size_t least_fold_bytes = std::size_t{1} << 20;
// The edits of the held text remembered, so that an edit made over a text a little older than the
// one held is applied when nothing since touched what it touches: the last 128, in at most 4 MiB
// of records.
constexpr std::size_t remembered_edits = 128;
constexpr std::size_t remembered_bytes = std::size_t{4} << 20;

struct AppliedEdit {
    std::string before; // the fingerprint of the text the edits were applied to
    std::string after;  // and of the text they left
    PathEdits edits;
    std::size_t bytes = 0; // of their record in the log
};

// The document as the last entry edits left it, with its fingerprint, its stored file held open
// and the log of the edits since that file was written. While the file at the document's path is
// still that file, unchanged (same inode, which cannot be reused while it is held, same size and
// change times), the next edit starts from this text instead of reading the file and its log
// again; whoever wrote it, so one held text serves the whole process. `spare` keeps the room the
// next text is written into; `index` where the entries of the list last edited stand in `text`,
// so the next edit of that list reads none of it; `digest` the hash's state along `text`, so the
// next fingerprint hashes only from where the text changed.
struct HeldEditText {
    std::filesystem::path root;
    std::filesystem::path document;
    std::string text;
    std::string fingerprint;
    KeptFingerprint digest;
    FileDescriptor file{-1};
    struct stat identity {};
    std::size_t stored_bytes = 0;
    std::string stored_fingerprint; // of the stored file's bytes, named by the log's head
    FileDescriptor log{-1};         // open for appends while the log holds edits
    std::size_t log_bytes = 0;
    std::string spare;
    EntryIndex index;
    std::deque<AppliedEdit> applied;
    std::size_t applied_bytes = 0;
};

// A fold holds `lock` alone: every other writer of a profile document settles its log first under
// the same lock (and only edit_json, holding the store's write lock, starts a log), so no two
// writes of one document overlap.
struct HeldEdit {
    std::mutex lock;
    HeldEditText text;
    std::chrono::steady_clock::time_point fold_at{};
    std::chrono::milliseconds idle_delay = idle_fold_delay;
    std::condition_variable_any wake;
    std::jthread folder; // last: stopped and joined before the rest goes
};

HeldEdit &last_edit() {
    static HeldEdit held;
    return held;
}

// Whether `expected` names the text of `fingerprint`: the whole fingerprint, or at least its first
// half. 128 bits tell two texts apart as surely as 256 here (no one chooses the texts to collide)
// and halve what every edit request spends on naming the bytes it was made over.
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
    if (!held.file.valid() || held.root != root || held.document != document)
        return false;
    auto info = stat_beneath(root, document);
    return info && same_file(*info, held.identity);
}

bool is_entry_edit(const PathEdit &edit) {
    return edit.item == ListItem::PutEntry || edit.item == ListItem::RemoveEntry;
}

const Json &entry_id(const PathEdit &edit) {
    return edit.item == ListItem::PutEntry ? edit.value["id"] : edit.value;
}

// Whether two edits change something in common: the same entry of a list, or a member one of whose
// paths begins the other's (a member set and the list, or an object holding the list, whose entry
// the other changes; two member sets, one inside the other). Entries of one list by different ids,
// and entries of the drawings of different markets, are apart.
bool overlap(const PathEdit &a, const PathEdit &b) {
    const std::size_t shared = std::min(a.path.size(), b.path.size());
    if (!std::equal(a.path.begin(), a.path.begin() + static_cast<std::ptrdiff_t>(shared),
                    b.path.begin()))
        return false;
    if (is_entry_edit(a) && is_entry_edit(b) && a.path.size() == b.path.size())
        return entry_id(a) == entry_id(b);
    return true;
}

// Where in `held.applied` the edits since the text `expected` names begin; nothing when that text
// is not one of the remembered ones. The latest text of that fingerprint counts: the same bytes are
// the same document, whatever came between.
std::optional<std::size_t> applied_since(const HeldEditText &held, std::string_view expected) {
    for (std::size_t i = held.applied.size(); i-- > 0;) {
        if (names_fingerprint(held.applied[i].before, expected))
            return i;
    }
    return std::nullopt;
}

bool same_edit(const PathEdit &a, const PathEdit &b) {
    return a.path == b.path && a.remove == b.remove && a.item == b.item &&
           json_exactly_equal(a.value, b.value);
}

// How many of the remembered edits from `from` on lead `edits`, whole records in order, and the
// record after them. A writer whose write went unanswered when it had to send its next edits at
// once (a page going) sends that write's edits again before them, over the text both were made
// over: when the write landed, they are done, and only the rest is judged.
struct DoneAlready {
    std::size_t next = 0;
    std::size_t edits = 0;
};

DoneAlready done_already(const HeldEditText &held, std::size_t from,
                         std::span<const PathEdit> edits) {
    DoneAlready done{from, 0};
    for (; done.next < held.applied.size(); ++done.next) {
        const PathEdits &applied = held.applied[done.next].edits;
        const std::span<const PathEdit> rest = edits.subspan(done.edits);
        if (rest.size() < applied.size() ||
            !std::equal(applied.begin(), applied.end(), rest.begin(), same_edit))
            break;
        done.edits += applied.size();
    }
    return done;
}

// Whether none of the remembered edits from `from` on touches what `edits` touch.
bool untouched_since(const HeldEditText &held, std::size_t from, std::span<const PathEdit> edits) {
    for (std::size_t i = from; i < held.applied.size(); ++i) {
        for (const PathEdit &done : held.applied[i].edits) {
            for (const PathEdit &edit : edits) {
                if (overlap(done, edit))
                    return false;
            }
        }
    }
    return true;
}

Error system_text(int error) {
    return system_error(std::error_code(error, std::system_category()));
}

// Folds a log an earlier host left beside `document`, reading both from disk: its whole records
// are applied and the document written whole; then the log goes. A log over another document (the
// document was written whole since) or beside none is removed.
std::expected<void, Error> fold_left_log(const std::filesystem::path &root,
                                         const std::filesystem::path &document) {
    const std::filesystem::path log_path = edit_log_path(document);
    auto bytes = read_file_beneath(root, log_path);
    if (!bytes) {
        if (is_not_found(bytes.error()))
            return {};
        return std::unexpected(system_error(bytes.error()));
    }
    auto stored = read_file_beneath(root, document);
    if (!stored && !is_not_found(stored.error()))
        return std::unexpected(system_error(stored.error()));
    if (stored) {
        const EditLogRead read = read_edit_log(*bytes, sha256_hex(*stored));
        if (!read.records.empty()) {
            auto replayed = replayed_document(*stored, read.records);
            if (!replayed)
                return std::unexpected(replayed.error());
            auto written = write_file_beneath(root, document, *replayed,
                                              document_temp_path(document).filename().native());
            if (!written)
                return std::unexpected(written.error());
        }
    }
    return remove_file_beneath(root, log_path);
}

void forget(HeldEditText &held) {
    held.file = FileDescriptor(-1);
    held.log = FileDescriptor(-1);
    held.log_bytes = 0;
    held.index = {};
    held.applied.clear();
    held.applied_bytes = 0;
    held.document.clear();
}

// Writes the held text whole as the stored document; the log then holds nothing more and goes.
std::expected<void, Error> fold(HeldEditText &held) {
    auto written = write_file_beneath_held(held.root, held.document, held.text,
                                           document_temp_path(held.document).filename().native());
    if (!written)
        return std::unexpected(written.error());
    held.file = FileDescriptor(-1);
    if (::fstat(written->get(), &held.identity) == 0)
        held.file = std::move(*written);
    held.stored_fingerprint = held.fingerprint;
    held.stored_bytes = held.text.size();
    held.log = FileDescriptor(-1);
    held.log_bytes = 0;
    // A log left behind names the document before this write, so it is read as nothing.
    (void)remove_file_beneath(held.root, edit_log_path(held.document));
    return {};
}

// Folds the held log into its document while the document is still the file the log was started
// over; one another program replaced meanwhile makes the log say nothing, and the held text goes.
std::expected<void, Error> fold_held(HeldEditText &held) {
    if (!held.log.valid())
        return {};
    if (!holds_stored(held, held.root, held.document)) {
        forget(held);
        return {};
    }
    return fold(held);
}

// The stored document's text in `held.text` and its fingerprint in `held.fingerprint`, read from
// disk (with any log left beside it folded first) unless `held` already holds them. The edits of
// another document waiting in the held log are folded into it first.
std::expected<void, CommandError> load_stored(HeldEditText &held, const std::filesystem::path &root,
                                              const std::filesystem::path &document) {
    if (holds_stored(held, root, document))
        return {};
    // The log of another document is folded into it; when that fails the log stays on disk, to be
    // folded when its document is next read or at the next start.
    if (held.document != document)
        (void)fold_held(held);
    forget(held);
    held.root = root;
    held.document = document;
    if (auto folded = fold_left_log(root, document); !folded)
        return std::unexpected(folded.error());
    auto file = open_file_beneath(root, document);
    if (!file) {
        held.document.clear();
        if (is_not_found(file.error()))
            return reject(ErrorCode::Stale, std::string(stale_document_text));
        return std::unexpected(system_error(file.error()));
    }
    if (auto read = read_open_file_into(*file, held.text); !read) {
        held.document.clear();
        return std::unexpected(system_error(read.error()));
    }
    if (::fstat(file->get(), &held.identity) != 0) {
        held.document.clear();
        return std::unexpected(system_text(errno));
    }
    held.file = std::move(*file);
    held.digest.clear();
    held.fingerprint = held.digest.of({}, held.text);
    held.stored_fingerprint = held.fingerprint;
    held.stored_bytes = held.text.size();
    return {};
}

// Appends one record to the held document's log, starting the log (head first) when there is
// none, and flushes it: the edit is on disk before it is answered. A failed append leaves the log
// as it was. Answers the record's size.
std::expected<std::size_t, Error> append_edits(HeldEditText &held,
                                               std::span<const PathEdit> edits) {
    auto record = edit_log_record(edits);
    if (!record)
        return std::unexpected(record.error());
    if (!held.log.valid()) {
        auto folder =
            open_folder_beneath(held.root, held.document.parent_path(), MissingFolders::Fail);
        if (!folder)
            return std::unexpected(system_error(folder.error()));
        auto log = open_beneath(held.root, edit_log_path(held.document),
                                O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC);
        if (!log)
            return std::unexpected(system_error(log.error()));
        const std::string started = edit_log_head(held.stored_fingerprint) + *record;
        if (int error = write_all(log->get(), started); error != 0)
            return std::unexpected(system_text(error));
        if (int error = fsync_retrying(log->get()); error != 0)
            return std::unexpected(system_text(error));
        if (int error = sync_folder(*folder); error != 0)
            return std::unexpected(system_text(error));
        held.log = std::move(*log);
        held.log_bytes = started.size();
        return record->size();
    }
    int error = write_all(held.log.get(), *record);
    if (error == 0)
        error = fsync_retrying(held.log.get());
    if (error == 0) {
        held.log_bytes += record->size();
        return record->size();
    }
    // What was written of the record goes, so the next record follows the last whole one; when
    // even that fails, the held text is let go and the next edit reads the whole records back.
    if (::ftruncate(held.log.get(), static_cast<off_t>(held.log_bytes)) != 0)
        forget(held);
    return std::unexpected(system_text(error));
}

// Folds the log once no edit came for the idle delay.
void fold_when_idle(std::stop_token stop, HeldEdit &last) {
    std::unique_lock guard(last.lock);
    HeldEditText &held = last.text;
    while (last.wake.wait(guard, stop, [&] { return held.log.valid(); })) {
        // Each edit moves the moment on.
        while (held.log.valid() && std::chrono::steady_clock::now() < last.fold_at) {
            (void)last.wake.wait_until(guard, stop, last.fold_at, [] { return false; });
            if (stop.stop_requested())
                return;
        }
        // A fold that fails leaves the log on disk, folded when its document is next read or
        // at the next start.
        if (!fold_held(held))
            forget(held);
    }
}

void fold_later(HeldEdit &last) {
    last.fold_at = std::chrono::steady_clock::now() + last.idle_delay;
    if (!last.folder.joinable())
        last.folder = std::jthread([&last](std::stop_token stop) { fold_when_idle(stop, last); });
    last.wake.notify_all();
}

Json records_of(std::span<const PathEdit> edits) {
    Json records = Json::array();
    for (const PathEdit &edit : edits)
        records.push_back(path_edit_record(edit));
    return records;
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
    // The edits the document does not hold yet, applied after the remembered ones from `since` on.
    std::span<const PathEdit> fresh = edits;
    std::size_t since = held.applied.size();
    if (!names_fingerprint(held.fingerprint, args.text("expectedFingerprint"))) {
        auto from = applied_since(held, args.text("expectedFingerprint"));
        if (!from || edits.empty())
            return reject(ErrorCode::Stale, std::string(stale_document_text));
        const DoneAlready done = done_already(held, *from, edits);
        fresh = fresh.subspan(done.edits);
        if (!untouched_since(held, done.next, fresh))
            return reject(ErrorCode::Stale, std::string(stale_document_text));
        since = done.next;
    }
    Json answer = Json::object();
    if (since < held.applied.size()) {
        Json between = Json::array();
        for (std::size_t i = since; i < held.applied.size(); ++i) {
            between.push_back({{"edits", records_of(held.applied[i].edits)},
                               {"fingerprint", held.applied[i].after}});
        }
        answer["over"] = held.fingerprint;
        answer["between"] = std::move(between);
    }
    if (fresh.empty()) {
        answer["fingerprint"] = held.fingerprint;
        return answer;
    }
    if (!splice_entry_edits_into(held.text, fresh, held.spare, held.index))
        return reject(ErrorCode::Stale, std::string(stale_document_text));
    if (auto readable = check_readable_size(held.spare.size()); !readable) {
        held.index = {}; // it tells where things stand in the text not written
        return reject(ErrorCode::InvalidArgs, readable.error().message);
    }
    auto appended = append_edits(held, fresh);
    if (!appended) {
        held.index = {};
        return std::unexpected(appended.error());
    }
    std::swap(held.text, held.spare);
    std::string before = std::move(held.fingerprint);
    held.fingerprint = held.digest.of(held.spare, held.text);
    held.applied.push_back(
        {std::move(before), held.fingerprint, PathEdits(fresh.begin(), fresh.end()), *appended});
    held.applied_bytes += *appended;
    while (held.applied.size() > remembered_edits || held.applied_bytes > remembered_bytes) {
        held.applied_bytes -= held.applied.front().bytes;
        held.applied.pop_front();
    }
    answer["fingerprint"] = held.fingerprint;
    // The edit is on disk in the log; a fold that fails now is tried again later.
    if (held.log_bytes > std::max(least_fold_bytes, held.stored_bytes))
        (void)fold(held);
    if (held.log.valid())
        fold_later(last);
    return answer;
}

std::optional<LoggedDocument> logged_document(const std::filesystem::path &root,
                                              const std::filesystem::path &document) {
    HeldEdit &last = last_edit();
    const std::scoped_lock held_lock(last.lock);
    const HeldEditText &held = last.text;
    if (!held.log.valid() || !holds_stored(held, root, document))
        return std::nullopt;
    return LoggedDocument{held.text, held.fingerprint};
}

std::expected<void, Error> settle_edit_log(const std::filesystem::path &root,
                                           const std::filesystem::path &document) {
    HeldEdit &last = last_edit();
    const std::scoped_lock held_lock(last.lock);
    HeldEditText &held = last.text;
    if (held.log.valid() && held.root == root && held.document == document) {
        if (auto folded = fold_held(held); !folded || held.document == document)
            return folded;
    }
    return fold_left_log(root, document);
}

std::expected<void, Error> remove_logged_document(const std::filesystem::path &root,
                                                  const std::filesystem::path &document) {
    HeldEdit &last = last_edit();
    const std::scoped_lock held_lock(last.lock);
    HeldEditText &held = last.text;
    if (held.root == root && held.document == document)
        forget(held);
    if (auto removed = remove_file_beneath(root, document); !removed)
        return removed;
    return remove_file_beneath(root, edit_log_path(document));
}

void set_idle_fold_delay(std::chrono::milliseconds delay) {
    HeldEdit &last = last_edit();
    const std::scoped_lock held_lock(last.lock);
    last.idle_delay = delay;
}

std::expected<void, Error> fold_edit_logs() {
    HeldEdit &last = last_edit();
    const std::scoped_lock held_lock(last.lock);
    return fold_held(last.text);
}

void fold_left_edit_logs(const std::filesystem::path &root, const std::filesystem::path &profiles) {
    auto entries = list_folder_beneath(root, profiles);
    if (!entries)
        return;
    for (const FolderEntry &entry : *entries) {
        if (entry.kind != FolderEntry::Kind::File)
            continue;
        // A log that cannot be folded now stays for the next start; its document's readers
        // fold it first too.
        if (auto name = edit_log_document_name(entry.name))
            (void)settle_edit_log(root, profiles / *name);
    }
}

} // namespace quillmark
