// Compare-and-save of store documents. A typical save (expected = the stored document, or the
// fingerprint of its bytes) never parses the stored file: the stored bytes equal the canonical dump
// of `expected` exactly when the stored document is `expected`, and the later checks compare in
// memory. Several things run at once on reused workers: the value is serialised on the calling
// thread (a large one in ranges on helpers too), its text goes to the temporary file on a helper
// as it is produced (the disk starts writing it back meanwhile) and into its digest on another,
// and the stored document is read and checked on a third. The file is flushed and renamed into
// place only when the comparisons allow the write.
#include "storage/document_save.hpp"

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <unistd.h>

#include "platform/atomic_file.hpp"
#include "platform/beneath.hpp"
#include "platform/block_text.hpp"
#include "platform/file_read.hpp"
#include "platform/sha256.hpp"
#include "platform/streamed_file.hpp"
#include "platform/utf8.hpp"
#include "storage/json_compare.hpp"
#include "storage/json_store.hpp"

namespace quillmark {
namespace {

// Scratch text of one thread's saves, kept between saves: writing a large document into
// memory already in use is several times faster than into freshly allocated memory. Holds no
// document between saves that anything reads.
struct SaveBuffers {
    std::string stored;
    BlockText value;
    DumpScratch value_ranges;    // the value's dump
    DumpScratch expected_ranges; // the dump of `expected` compared with the stored bytes
};

SaveBuffers &save_buffers() {
    thread_local SaveBuffers buffers;
    return buffers;
}

// The stored document, read at most once and parsed only when needed.
class StoredDocument {
public:
    StoredDocument(const std::filesystem::path &root, const std::filesystem::path &path,
                   std::string &buffer)
        : m_root(root), m_path(path), m_bytes(buffer) {}

    // Reads the file (a missing file reads as null) and notes whether it is the document the
    // request expects: bytes with the expected fingerprint, or exactly the dump_pretty of
    // `expected`, a value that came from parsing. Such values hold only finite numbers (the
    // parser refuses overflowing ones), so equal dumps mean exactly equal documents.
    [[nodiscard]] std::expected<void, CommandError>
    load(const SaveRequest &request, TaskRunner &helpers, DumpScratch &scratch) {
        std::expected<void, std::error_code> read;
        if (request.expected_fingerprint || request.expected.is_null()) {
            read = read_file_beneath_into(m_root, m_path, m_bytes);
        } else {
            // The file is read on a helper while the first ranges of `expected` are written.
            SideTask reading(helpers,
                             [&] { read = read_file_beneath_into(m_root, m_path, m_bytes); });
            m_holds_expected = dump_pretty_equals(
                request.expected,
                [&]() -> std::optional<std::string_view> {
                    reading.wait();
                    if (!read)
                        return std::nullopt;
                    return m_bytes;
                },
                helpers, scratch);
        }
        if (read) {
            m_present = true;
        } else if (!is_not_found(read.error())) {
            return std::unexpected(system_error(read.error()));
        }
        if (request.expected_fingerprint)
            m_holds_expected = m_present && fingerprint() == *request.expected_fingerprint;
        return {};
    }

    [[nodiscard]] bool missing() const { return !m_present; }

    [[nodiscard]] bool holds_expected() const { return m_holds_expected; }

    // The fingerprint of the stored bytes (empty when missing).
    [[nodiscard]] const std::string &fingerprint() {
        if (m_present && m_fingerprint.empty())
            m_fingerprint = sha256_hex(m_bytes);
        return m_fingerprint;
    }

    // True when the stored bytes are exactly `text`, such a dump.
    [[nodiscard]] bool holds(const BlockText &text) const {
        return m_present && text.equals(m_bytes);
    }

    [[nodiscard]] std::expected<const Json *, Error> value() {
        if (!m_value) {
            if (!m_present) {
                m_value.emplace(nullptr);
            } else {
                auto parsed = parse_json_limited(m_bytes);
                if (!parsed)
                    return std::unexpected(parsed.error());
                m_value = std::move(*parsed);
            }
        }
        return &*m_value;
    }

private:
    const std::filesystem::path &m_root;
    const std::filesystem::path &m_path;
    std::string &m_bytes;
    bool m_present = false;
    bool m_holds_expected = false;
    std::string m_fingerprint;
    std::optional<Json> m_value;
};

enum class Decision { Write, Unchanged, Conflict, Stale };

struct SaveInput {
    DocumentKind kind;
    const Json &value;
    const BlockText &value_text; // complete only when `serialised`
    bool serialised;
    const Json &expected;
};

// The compare steps of a write that names the stored document by its fingerprint.
Decision decide_by_fingerprint(const StoredDocument &stored, const SaveInput &in) {
    if (!stored.holds_expected())
        return Decision::Stale;
    if (in.kind == DocumentKind::Profile && in.serialised && stored.holds(in.value_text))
        return Decision::Unchanged;
    return Decision::Write;
}

// The compare steps of the store's write: whether `value` may replace the stored document.
std::expected<Decision, Error> decide(StoredDocument &stored, const SaveInput &in,
                                      bool by_fingerprint) {
    if (by_fingerprint)
        return decide_by_fingerprint(stored, in);
    bool stored_is_expected = false; // the stored document is known to equal `expected` exactly
    if (!in.expected.is_null()) {
        if (stored.holds_expected()) {
            stored_is_expected = true;
        } else {
            auto current = stored.value();
            if (!current)
                return std::unexpected(current.error());
            stored_is_expected = json_exactly_equal(**current, in.expected);
            const bool profile_match = in.kind == DocumentKind::Profile &&
                                       (*current)->is_object() && in.expected.is_object() &&
                                       in.value.is_object() &&
                                       (profile_values_equal(**current, in.expected) ||
                                        profile_values_equal(**current, in.value));
            if (!stored_is_expected && !profile_match)
                return Decision::Conflict;
        }
    }
    if (in.kind == DocumentKind::Profile && !stored.missing()) {
        if (stored_is_expected)
            return profile_values_equal(in.expected, in.value) ? Decision::Unchanged
                                                               : Decision::Write;
        if (in.serialised && stored.holds(in.value_text))
            return Decision::Unchanged;
        auto current = stored.value();
        if (!current)
            return std::unexpected(current.error());
        return profile_values_equal(**current, in.value) ? Decision::Unchanged : Decision::Write;
    }
    return Decision::Write;
}

// The temporary file in the document's folder. Unless kept, it is closed and removed when this
// goes, so a refused or failed save leaves no temporary file of its own behind.
class TemporaryWrite {
public:
    TemporaryWrite(const FileDescriptor &folder, std::string temp)
        : m_folder(folder), m_temp(std::move(temp)) {
        m_file.emplace(create_temporary_file(m_folder, m_temp));
    }
    ~TemporaryWrite() {
        m_file.reset();
        if (!m_kept)
            (void)::unlinkat(m_folder.get(), m_temp.c_str(), 0);
    }
    TemporaryWrite(const TemporaryWrite &) = delete;
    TemporaryWrite &operator=(const TemporaryWrite &) = delete;

    [[nodiscard]] StreamedFileWrite &file() { return *m_file; }

    // Flushes and closes the file; on success it stays for the caller to rename.
    [[nodiscard]] std::expected<void, Error> finish() {
        auto written = m_file->finish();
        m_kept = written.has_value();
        return written;
    }

private:
    const FileDescriptor &m_folder;
    std::string m_temp;
    bool m_kept = false;
    std::optional<StreamedFileWrite> m_file; // ends before the file is removed
};

// The value's text on its way to one consumer (the temporary file, or the digest), taken on a
// helper while the rest is produced, so the kernel's copying and the hashing overlap the
// serialisation and each other. The helper is woken once a MiB has gathered, not for every piece.
// Whatever it has not taken when the text ends is consumed by the producer itself (see SideTask),
// so a busy machine never makes the save wait for a worker.
class PipedText {
public:
    using Consumer = std::function<void(std::string_view)>;

    PipedText(TaskRunner &helpers, Consumer consume)
        : m_consume(std::move(consume)), m_taker(helpers, [this] { drain(); }) {}
    // Ends the input and waits until the text is consumed.
    ~PipedText() {
        {
            std::scoped_lock guard(m_lock);
            m_ended = true;
        }
        m_wake.notify_one();
        m_taker.wait();
    }
    PipedText(const PipedText &) = delete;
    PipedText &operator=(const PipedText &) = delete;

    // Queues the next bytes, which stay valid and unchanged until this is gone.
    void push(std::string_view bytes) {
        if (bytes.empty())
            return;
        bool wake = false;
        {
            std::scoped_lock guard(m_lock);
            // Bytes that continue the last queued stretch join it: fewer, larger writes.
            if (!m_queued.empty() &&
                m_queued.back().data() + m_queued.back().size() == bytes.data())
                m_queued.back() = {m_queued.back().data(), m_queued.back().size() + bytes.size()};
            else
                m_queued.push_back(bytes);
            wake = m_pending < wake_step && m_pending + bytes.size() >= wake_step;
            m_pending += bytes.size();
        }
        if (wake)
            m_wake.notify_one();
    }

private:
    static constexpr std::size_t wake_step = std::size_t{1} << 20;

    void drain() {
        std::vector<std::string_view> batch;
        while (true) {
            {
                std::unique_lock guard(m_lock);
                m_wake.wait(guard, [this] { return m_pending >= wake_step || m_ended; });
                if (m_queued.empty())
                    return; // ended, and everything is consumed
                batch.swap(m_queued);
                m_pending = 0;
            }
            for (std::string_view bytes : batch)
                m_consume(bytes);
            batch.clear();
        }
    }

    Consumer m_consume;
    std::mutex m_lock; // guards m_queued, m_pending and m_ended
    std::condition_variable m_wake;
    std::vector<std::string_view> m_queued;
    std::size_t m_pending = 0; // bytes queued since the helper last took them
    bool m_ended = false;
    SideTask m_taker; // last: its helper may start once everything it uses exists
};

// Keeps the value's text and hands each new stretch of it to the pipes there are.
class ValueSink final : public TextSink {
public:
    ValueSink(BlockText &text, std::span<std::optional<PipedText>> pipes)
        : m_text(text), m_pipes(pipes) {
        m_text.clear();
    }
    bool take(std::string_view piece) override {
        for (std::string_view stretch : m_text.append(piece)) {
            for (std::optional<PipedText> &pipe : m_pipes) {
                if (pipe)
                    pipe->push(stretch);
            }
        }
        return true;
    }

private:
    BlockText &m_text;
    std::span<std::optional<PipedText>> m_pipes;
};

std::string conflict_copy_name(const std::filesystem::path &document) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch);
    const long long stamp = nanoseconds.count() > 0 ? nanoseconds.count() : 0;
    return std::filesystem::path(document.filename())
        .replace_extension("conflict-" + std::to_string(stamp) + ".json")
        .native();
}

// Writes the refused value to a conflict copy beside the document, atomically like the
// document itself, and answers the conflict; a copy that could not be written is a disk failure
// (the page then keeps the changes instead of merging).
CommandError refuse_with_conflict_copy(const std::filesystem::path &root,
                                       const std::filesystem::path &document,
                                       const std::expected<void, Error> &serialised,
                                       const BlockText &value_text) {
    if (!serialised)
        return serialised.error();
    const std::string name = conflict_copy_name(document);
    const auto copy = document.parent_path() / name;
    // The rescued changes must land even when the document's folder has gone meanwhile.
    auto folder = open_folder_beneath(root, document.parent_path(), MissingFolders::Create);
    auto written = folder ? write_file_atomically(*folder, name, value_text.joined(), name + ".tmp")
                          : std::unexpected(system_error(folder.error()));
    if (!written)
        return {ErrorCode::Io,
                "Another window saved this profile. Your pending changes could not be preserved "
                "in " +
                    path_text(copy) + ": " + written.error().message +
                    ". Reopen the profile before retrying."};
    return {ErrorCode::Conflict,
            "Another window saved this profile. Your pending changes were preserved in " +
                path_text(copy) + ". Reopen the profile before retrying."};
}

} // namespace

std::expected<SavedDocument, CommandError> save_document(const std::filesystem::path &root,
                                                         const std::filesystem::path &document,
                                                         const SaveRequest &request,
                                                         TaskRunner &helpers) {
    const auto &[kind, value, expected, expected_fingerprint, answer_fingerprint] = request;
    SaveBuffers &buffers = save_buffers();
    auto folder = open_folder_beneath(root, document.parent_path(), MissingFolders::Create);
    const std::string temp_name =
        unique_temporary_name(document_temp_path(document).filename().native());
    std::optional<TemporaryWrite> temporary;
    if (folder)
        temporary.emplace(*folder, temp_name);
    StoredDocument stored(root, document, buffers.stored);
    std::expected<void, CommandError> loaded;
    std::expected<void, Error> serialised;
    std::optional<Sha256Stream> value_digest;
    if (answer_fingerprint)
        value_digest.emplace();
    {
        // The stored document is read and checked against `expected` beside the value's dump,
        // which goes to the temporary file as it is produced: the save then mostly waits on the
        // disk.
        std::optional<SideTask> check;
        if (!expected.is_null() || expected_fingerprint || kind == DocumentKind::Profile)
            check.emplace(helpers,
                          [&] { loaded = stored.load(request, helpers, buffers.expected_ranges); });
        // Serialised once: it becomes either the conflict copy or the new document. The text
        // goes to the temporary file and into the digest on two helpers of their own.
        std::array<std::optional<PipedText>, 2> pipes;
        if (temporary)
            pipes[0].emplace(helpers, [&file = temporary->file()](std::string_view bytes) {
                file.write(bytes);
            });
        if (value_digest)
            pipes[1].emplace(helpers, [&](std::string_view bytes) { value_digest->add(bytes); });
        ValueSink sink(buffers.value, pipes);
        serialised = dump_pretty_to(value, sink, helpers, buffers.value_ranges);
        for (std::optional<PipedText> &pipe : pipes)
            pipe.reset();
        if (!serialised)
            temporary.reset();
    }
    if (!loaded)
        return std::unexpected(loaded.error());
    // Pretty text can be much longer than the compact text the value arrived as.
    if (auto readable = check_readable_size(buffers.value.size()); serialised && !readable)
        return std::unexpected(readable.error());
    auto decision = decide(stored, {kind, value, buffers.value, serialised.has_value(), expected},
                           expected_fingerprint.has_value());
    if (!decision)
        return std::unexpected(decision.error());
    if (*decision == Decision::Conflict)
        return std::unexpected(
            refuse_with_conflict_copy(root, document, serialised, buffers.value));
    if (*decision == Decision::Stale)
        return reject(ErrorCode::Stale, std::string(stale_document_text));
    if (*decision == Decision::Unchanged) {
        if (!answer_fingerprint)
            return SavedDocument{};
        return SavedDocument{stored.fingerprint(),
                             serialised.has_value() && stored.holds(buffers.value)};
    }
    if (!folder)
        return std::unexpected(system_error(folder.error()));
    if (auto checked = refuse_links_out(root, document); !checked)
        return std::unexpected(system_error(checked.error()));
    if (!serialised)
        return std::unexpected(serialised.error());
    if (auto written = temporary->finish(); !written)
        return std::unexpected(written.error());
    if (auto renamed = rename_into_place(*folder, temp_name, document.filename().native());
        !renamed)
        return std::unexpected(renamed.error());
    if (!value_digest)
        return SavedDocument{};
    return SavedDocument{value_digest->finish_hex(), true};
}

} // namespace quillmark
