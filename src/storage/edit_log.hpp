// The edit log beside a profile document: the entry edits acknowledged since the document was last
// written whole, each record checksummed, read back in order up to the first that is not whole.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command.hpp"
#include "storage/path_edit.hpp"

namespace quillmark {

// "<id>.edits" beside the document "<id>.json".
[[nodiscard]] std::filesystem::path edit_log_path(const std::filesystem::path &document);

// The document file name an edit log's file name belongs to ("<id>.edits" → "<id>.json"), or
// nothing for any other name.
[[nodiscard]] std::optional<std::string> edit_log_document_name(std::string_view name);

// The head of a log whose records are edits of the stored document whose bytes have the
// fingerprint `base` (hex SHA-256). A log is read only over the document it names: once the
// document is written whole again, an old log that was not yet removed says nothing.
[[nodiscard]] std::string edit_log_head(std::string_view base_fingerprint);

// One record: the edits as their records' JSON, after its length and a checksum of both.
[[nodiscard]] std::expected<std::string, Error> edit_log_record(std::span<const PathEdit> edits);

struct EditLogRead {
    bool over_base = false;         // the head names the document the log was read over
    std::vector<PathEdits> records; // in order, up to the first that is not whole
    std::size_t whole_bytes = 0;    // the head and the whole records
};

// Reads a log's bytes over the stored document of fingerprint `base_fingerprint`. A head of
// another document reads as no records; a record cut short (the process ended in its write),
// whose checksum or JSON does not hold, or whose edits are not entry edits with safe paths ends
// the records there.
[[nodiscard]] EditLogRead read_edit_log(std::string_view bytes, std::string_view base_fingerprint);

// The stored text with the records' edits applied, written whole as a pretty write of the edited
// document writes it. Reading the text once and writing it once keeps a replay of many records
// as cheap as one; on a text the store wrote, it gives the bytes the edits spliced one by one
// gave.
[[nodiscard]] std::expected<std::string, CommandError>
replayed_document(std::string_view stored, std::span<const PathEdits> records);

} // namespace quillmark
