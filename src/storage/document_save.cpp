// Compare-and-save of store documents. A typical save (expected = the stored document) reads
// the file once and never parses it: the stored bytes equal the canonical dump of `expected`
// exactly when the stored document is `expected`, and later checks compare in memory.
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

// The stored document, read at most once and parsed only when needed.
class StoredDocument {
public:
    explicit StoredDocument(const std::filesystem::path &path) : m_path(path) {}

    // Reads the file; a missing file reads as null.
    [[nodiscard]] std::expected<void, std::string> load() {
        auto bytes = read_whole_file(m_path);
        if (bytes) {
            m_bytes = std::move(*bytes);
        } else if (!is_not_found(bytes.error())) {
            return std::unexpected(io_error_text(bytes.error()));
        }
        return {};
    }

    [[nodiscard]] bool missing() const { return !m_bytes; }

    // True when the stored bytes are exactly `canonical` (a dump_pretty of some value). Parsed
    // values hold only finite numbers, so equal dumps mean exactly equal documents.
    [[nodiscard]] bool has_bytes(std::string_view canonical) const {
        return m_bytes && *m_bytes == canonical;
    }

    [[nodiscard]] std::expected<const Json *, std::string> value() {
        if (!m_value) {
            if (!m_bytes) {
                m_value.emplace(nullptr);
            } else {
                auto parsed = parse_json_limited(*m_bytes);
                if (!parsed)
                    return std::unexpected(parsed.error());
                m_value = std::move(*parsed);
            }
        }
        return &*m_value;
    }

private:
    const std::filesystem::path &m_path;
    std::optional<std::string> m_bytes;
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
                                      const std::expected<std::string, std::string> &value_text) {
    if (!value_text)
        return value_text.error();
    const auto copy = conflict_copy_path(document);
    // The rescued changes must land even when the document's folder has gone meanwhile.
    std::error_code error;
    std::filesystem::create_directories(copy.parent_path(), error);
    if (error)
        return io_error_text(error);
    if (auto written = write_file_directly(copy, *value_text); !written)
        return written.error();
    return "Another window saved this profile. Your pending changes were preserved in " +
           path_text(copy) + ". Reopen the profile before retrying.";
}

} // namespace

std::expected<void, std::string> save_document(const std::filesystem::path &document,
                                               DocumentKind kind, const Json &value,
                                               const Json &expected) {
    StoredDocument stored(document);
    // Serialised once: it is either the conflict copy or the new document.
    const auto value_text = dump_pretty(value);

    bool stored_is_expected = false; // the stored document is known to equal `expected` exactly
    if (!expected.is_null()) {
        if (auto loaded = stored.load(); !loaded)
            return std::unexpected(loaded.error());
        if (auto expected_text = dump_pretty(expected);
            expected_text && stored.has_bytes(*expected_text)) {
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
                return std::unexpected(refuse_with_conflict_copy(document, value_text));
        }
    }

    if (kind == DocumentKind::Profile) {
        if (expected.is_null()) {
            if (auto loaded = stored.load(); !loaded)
                return std::unexpected(loaded.error());
        }
        if (!stored.missing()) {
            bool unchanged = false;
            if (stored_is_expected) {
                unchanged = profile_values_equal(expected, value);
            } else if (value_text && stored.has_bytes(*value_text)) {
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
    }

    std::error_code error;
    std::filesystem::create_directories(document.parent_path(), error);
    if (error)
        return std::unexpected(io_error_text(error));
    if (!value_text)
        return std::unexpected(value_text.error());
    return write_file_atomically(document, *value_text, document_temp_path(document));
}

} // namespace quillmark
