// Compare-and-save of store documents. A typical save (expected = the stored document) reads
// the file once and never parses it: the stored bytes equal the canonical dump of `expected`
// exactly when the stored document is `expected`, and the later checks compare in memory.
#include "storage/document_save.hpp"

#include <chrono>
#include <optional>

#include "platform/atomic_file.hpp"
#include "platform/file_read.hpp"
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

    bool stored_is_expected = false; // the stored document is known to equal `expected` exactly
    if (!expected.is_null()) {
        if (dump_pretty_into(expected, buffers.expected) && stored.has_bytes(buffers.expected)) {
            stored_is_expected = true;
        } else {
            auto current = stored.value();
            if (!current)
                return std::unexpected(current.error());
            stored_is_expected = json_exactly_equal(**current, expected);
            const bool profile_match = kind == DocumentKind::Profile && (*current)->is_object() &&
                                       expected.is_object() && value.is_object() &&
                                       (profile_values_equal(**current, expected) ||
                                        profile_values_equal(**current, value));
            if (!stored_is_expected && !profile_match)
                return std::unexpected(refuse_with_conflict_copy(document, serialised, value_text));
        }
    }

    if (kind == DocumentKind::Profile && !stored.missing()) {
        bool unchanged = false;
        if (stored_is_expected) {
            unchanged = profile_values_equal(expected, value);
        } else if (serialised && stored.has_bytes(value_text)) {
            unchanged = true;
        } else {
            auto current = stored.value();
            if (!current)
                return std::unexpected(current.error());
            unchanged = profile_values_equal(**current, value);
        }
        if (unchanged)
            return {};
    }

    std::error_code error;
    std::filesystem::create_directories(document.parent_path(), error);
    if (error)
        return std::unexpected(io_error_text(error));
    if (!serialised)
        return std::unexpected(serialised.error());
    return write_file_atomically(document, value_text, document_temp_path(document));
}

} // namespace quillmark
