// Where the JSON documents live, how a stored one is read, and how an unusable one is kept.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "bridge/command.hpp"
#include "bridge/json.hpp"

namespace quillmark {

// The application-data folder as the shell resolved it, or the text every use answers.
using DataDir = std::expected<std::filesystem::path, Error>;

[[nodiscard]] std::expected<std::filesystem::path, Error> profiles_dir(const DataDir &dir);
[[nodiscard]] std::expected<std::filesystem::path, Error> memory_dir(const DataDir &dir);

// The document file of a store key, after sanitising the whole key: "global" is
// data/global.json, "profile_<id>" is data/profiles/<id>.json, anything else data/<key>.json.
[[nodiscard]] std::expected<std::filesystem::path, Error> json_key_path(const DataDir &dir,
                                                                        std::string_view key);

// The key part of a document's file name: `name` without ".json" when it is "<part>.json" and
// the part is a whole identifier (sanitize_identifier keeps it as it is). Temporary files,
// conflict and damaged copies and other names no key maps to answer nothing.
[[nodiscard]] std::optional<std::string> document_name_stem(std::string_view name);

// True when the sanitised key names a profile document (begins with "profile_").
[[nodiscard]] bool is_profile_key(std::string_view key);

// The temporary sibling a document is written to before it is renamed into place.
[[nodiscard]] std::filesystem::path document_temp_path(const std::filesystem::path &document);

// Renames an unusable document beneath the data folder `root` to a "damaged-<nanoseconds>"
// sibling so it is kept for the user; answers the kept file's path.
[[nodiscard]] std::expected<std::filesystem::path, Error>
set_aside_document(const std::filesystem::path &root, const std::filesystem::path &file);

// The stored document at `path` beneath the data folder `root`: null when the file is missing
// (or holds null). A read failure answers the system text (or the refusal of a link that leads
// out of the data folder) as an Io error, a parse failure the JSON text; size and depth limits
// apply.
[[nodiscard]] std::expected<Json, CommandError> read_document(const std::filesystem::path &root,
                                                              const std::filesystem::path &path);

// {"value": the document as read_document answers it, "fingerprint": the fingerprint of its
// bytes}, both from one read. The fingerprint is the SHA-256 of the stored bytes in hexadecimal,
// so any change of those bytes changes it; null when the document is missing.
[[nodiscard]] std::expected<Json, CommandError>
read_fingerprinted_document(const std::filesystem::path &root, const std::filesystem::path &path);

// Refuses a document the store could not read back: nested deeper than max_json_depth, or (the
// second) a stored text larger than max_json_bytes. Checked before anything is written.
[[nodiscard]] std::expected<void, Error> check_readable_depth(const Json &document);
[[nodiscard]] std::expected<void, Error> check_readable_size(std::size_t stored_bytes);

// Writes `document` pretty-printed to `path` beneath the data folder `root` through its
// temporary sibling (created folders, flush, rename, flush of the folder). The caller holds
// StoreLocks::write. A document that could not be read back is refused (check_readable_depth,
// check_readable_size). A failure answers the system (an Io error) or JSON error text and leaves
// the stored file as it was.
[[nodiscard]] std::expected<void, CommandError> store_document(const std::filesystem::path &root,
                                                               const std::filesystem::path &path,
                                                               const Json &document);

} // namespace quillmark
