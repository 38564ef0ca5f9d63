// Compare-and-save of store documents. A typical save (expected = the stored document) reads
// the file once and never parses it: the stored bytes equal the canonical dump of `expected`
// exactly when the stored document is `expected`, and the later checks compare in memory. The
// temporary file is written and flushed on a helper thread meanwhile, because the flush mostly
// waits on the disk; it is renamed into place only when the comparisons allow the write.
#include "storage/document_save.hpp"

#include <chrono>
#include <optional>
#include <thread>

#include "platform/atomic_file.hpp"
#include "platform/file_read.hpp"
#include "platform/file_remove.hpp"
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
    std::string expected;
    std::string value;
};

SaveBuffers &save_buffers() {
    thread_local SaveBuffers buffers;
    return buffers;
}

// The stored document, read at most once and parsed only when needed.
class StoredDocument {
public:
    StoredDocument(const std::filesystem::path &path, std::string &buffer)
        : m_path(path), m_bytes(buffer) {}

    // Reads the file; a missing file reads as null.
    [[nodiscard]] std::expected<void, std::string> load() {
        auto read = read_whole_file_into(m_path, m_bytes);
        if (read) {
            m_present = true;
        } else if (!is_not_found(read.error())) {
            return std::unexpected(io_error_text(read.error()));
        }
        return {};
    }

    [[nodiscard]] bool missing() const { return !m_present; }

    // True when the stored bytes are exactly `canonical`, a dump_pretty of a value that came
    // from parsing. Such values hold only finite numbers (the parser refuses overflowing ones),
    // so equal dumps mean exactly equal documents.
    [[nodiscard]] bool has_bytes(std::string_view canonical) const {
        return m_present && m_bytes == canonical;
    }

    [[nodiscard]] std::expected<const Json *, std::string> value() {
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
    const std::filesystem::path &m_path;
    std::string &m_bytes;
    bool m_present = false;
    std::optional<Json> m_value;
};

enum class Decision { Write, Unchanged, Conflict };

struct SaveInput {
    DocumentKind kind;
    const Json &value;
    std::string_view value_text; // valid only when `serialised`
    bool serialised;
    const Json &expected;
};

// The compare steps of the store's write: whether `value` may replace the stored document.
std::expected<Decision, std::string> decide(StoredDocument &stored, const SaveInput &in,
                                            std::string &expected_buffer) {
    bool stored_is_expected = false; // the stored document is known to equal `expected` exactly
    if (!in.expected.is_null()) {
        if (dump_pretty_into(in.expected, expected_buffer) && stored.has_bytes(expected_buffer)) {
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
        if (in.serialised && stored.has_bytes(in.value_text))
            return Decision::Unchanged;
        auto current = stored.value();
        if (!current)
            return std::unexpected(current.error());
        return profile_values_equal(**current, in.value) ? Decision::Unchanged : Decision::Write;
    }
    return Decision::Write;
}

// The temporary file, written and flushed on its own thread. Unless kept, it is removed once
// that thread is done, so a refused or failed save leaves no temporary file of its own behind.
class TemporaryWrite {
public:
    TemporaryWrite(std::filesystem::path temp, std::string_view bytes)
        : m_temp(std::move(temp)),
          m_thread([this, bytes] { m_result = write_flushed_file(m_temp, bytes); }) {}
    ~TemporaryWrite() {
        if (m_thread.joinable())
            m_thread.join();
        if (!m_kept)
            (void)remove_file_if_present(m_temp);
    }
    TemporaryWrite(const TemporaryWrite &) = delete;
    TemporaryWrite &operator=(const TemporaryWrite &) = delete;

    // Waits for the write; on success the file stays for the caller to rename.
    [[nodiscard]] std::expected<void, std::string> finish() {
        m_thread.join();
        m_kept = m_result.has_value();
        return m_result;
    }

private:
    std::filesystem::path m_temp;
    std::expected<void, std::string> m_result;
    bool m_kept = false;
    std::thread m_thread; // last: starts once everything it uses exists
};

std::filesystem::path conflict_copy_path(const std::filesystem::path &document) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch);
    const long long stamp = nanoseconds.count() > 0 ? nanoseconds.count() : 0;
    return std::filesystem::path(document).replace_extension("conflict-" + std::to_string(stamp) +
                                                             ".json");
}

std::string refuse_with_conflict_copy(const std::filesystem::path &document,
                                      const std::expected<void, std::string> &serialised,
                                      std::string_view value_text) {
    if (!serialised)
        return serialised.error();
    const auto copy = conflict_copy_path(document);
    // The rescued changes must land even when the document's folder has gone meanwhile.
    std::error_code error;
    std::filesystem::create_directories(copy.parent_path(), error);
    if (error)
        return io_error_text(error);
    if (auto written = write_file_directly(copy, value_text); !written)
        return written.error();
    return "Another window saved this profile. Your pending changes were preserved in " +
           path_text(copy) + ". Reopen the profile before retrying.";
}

} // namespace

std::expected<void, std::string> save_document(const std::filesystem::path &document,
                                               DocumentKind kind, const Json &value,
                                               const Json &expected) {
    SaveBuffers &buffers = save_buffers();
    StoredDocument stored(document, buffers.stored);
    if (!expected.is_null() || kind == DocumentKind::Profile) {
        if (auto loaded = stored.load(); !loaded)
            return std::unexpected(loaded.error());
    }
    // Serialised once: it becomes either the conflict copy or the new document.
    const auto serialised = dump_pretty_into(value, buffers.value);
    const std::string_view value_text = buffers.value;

    std::error_code folder_error;
    std::filesystem::create_directories(document.parent_path(), folder_error);
    std::optional<TemporaryWrite> temporary;
    if (!folder_error && serialised)
        temporary.emplace(document_temp_path(document), value_text);

    auto decision = decide(stored, {kind, value, value_text, serialised.has_value(), expected},
                           buffers.expected);
    if (!decision)
        return std::unexpected(decision.error());
    if (*decision == Decision::Conflict)
        return std::unexpected(refuse_with_conflict_copy(document, serialised, value_text));
    if (*decision == Decision::Unchanged)
        return {};
    if (folder_error)
        return std::unexpected(io_error_text(folder_error));
    if (!serialised)
        return std::unexpected(serialised.error());
    if (auto written = temporary->finish(); !written)
        return std::unexpected(written.error());
    return rename_into_place(document_temp_path(document), document);
}

} // namespace quillmark
