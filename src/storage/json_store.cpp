// Document paths, reading and the store's write lock.
#include "storage/json_store.hpp"

#include <chrono>

#include "platform/beneath.hpp"
#include "platform/file_read.hpp"
#include "platform/sha256.hpp"
#include "storage/identifiers.hpp"

namespace quillmark {
namespace {

// Maps document keys to files under the data folder, and reads and writes those files as JSON. A
// caller turns a key into a path with json_key_path, then hands that path and the data folder as
// root to the read, store or set-aside functions, which reach the disk through the beneath
// helpers. The path builders pass on the error of a data folder that could not be determined. The
// same depth and size limits bind both directions, so a document too large to load again is
// refused before it is written.
constexpr std::string_view profile_prefix = "profile_";

} // namespace

std::expected<std::filesystem::path, Error> profiles_dir(const DataDir &dir) {
    if (!dir)
        return std::unexpected(dir.error());
    return *dir / "data" / "profiles";
}

std::expected<std::filesystem::path, Error> memory_dir(const DataDir &dir) {
    if (!dir)
        return std::unexpected(dir.error());
    return *dir / "memory";
}

// The key is sanitised before it is matched, so the choice of file rests on what sanitising keeps:
// "profile_p1" gives data/profiles/p1.json, "global" gives data/global.json and "notes" gives
// data/notes.json.
std::expected<std::filesystem::path, Error> json_key_path(const DataDir &dir,
                                                          std::string_view key) {
    if (!dir)
        return std::unexpected(dir.error());
    const std::string sanitized = sanitize_identifier(key);
    if (sanitized == "global")
        return *dir / "data" / "global.json";
    if (sanitized.starts_with(profile_prefix)) {
        // What follows the prefix is sanitised again as an id of its own, since cutting "profile_"
        // off can leave a text that is empty.
        const std::string id = sanitize_identifier(sanitized.substr(profile_prefix.size()));
        return *dir / "data" / "profiles" / (id + ".json");
    }
    return *dir / "data" / (sanitized + ".json");
}

std::optional<std::string> document_name_stem(std::string_view name) {
    constexpr std::string_view document_extension = ".json";
    if (!name.ends_with(document_extension))
        return std::nullopt;
    std::string stem(name.substr(0, name.size() - document_extension.size()));
    // Only a stem that sanitising leaves unchanged counts, so a set-aside "p1.damaged-17.json" is
    // no document name: its stem holds a dot.
    if (stem.empty() || sanitize_identifier(stem) != stem)
        return std::nullopt;
    return stem;
}

bool is_profile_key(std::string_view key) {
    return sanitize_identifier(key).starts_with(profile_prefix);
}

std::filesystem::path document_temp_path(const std::filesystem::path &document) {
    // Only the last extension is replaced: "p1.json" becomes "p1.json.tmp" in the same folder.
    return std::filesystem::path(document).replace_extension("json.tmp");
}

std::expected<std::filesystem::path, Error> set_aside_document(const std::filesystem::path &root,
                                                               const std::filesystem::path &file) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    std::filesystem::path kept = file;
    // The clock's nanoseconds keep successive set-aside copies of one document apart.
    kept.replace_extension("damaged-" + std::to_string(nanos) + ".json");
    if (auto renamed = rename_beneath(root, file, kept); !renamed)
        return std::unexpected(system_error(renamed.error()));
    return kept;
}

std::expected<Json, CommandError> read_document(const std::filesystem::path &root,
                                                const std::filesystem::path &path) {
    auto bytes = read_file_beneath(root, path);
    if (!bytes) {
        // A missing file reads as null, the same answer as a file whose text is null; any other
        // read failure stays an error.
        if (is_not_found(bytes.error()))
            return Json(nullptr);
        return std::unexpected(system_error(bytes.error()));
    }
    return parse_json_limited(*bytes);
}

std::expected<Json, CommandError> read_fingerprinted_document(const std::filesystem::path &root,
                                                              const std::filesystem::path &path) {
    auto bytes = read_file_beneath(root, path);
    Json value(nullptr);
    // Stays null only when the file is missing, which tells that case from a stored null, whose
    // fingerprint is a hash.
    Json fingerprint(nullptr);
    if (bytes) {
        auto parsed = parse_json_limited(*bytes);
        if (!parsed)
            return std::unexpected(parsed.error());
        value = std::move(*parsed);
        // The hash covers the raw bytes, so a change of spacing or member order alone also changes
        // it.
        fingerprint = sha256_hex(*bytes);
    } else if (!is_not_found(bytes.error())) {
        return std::unexpected(system_error(bytes.error()));
    }
    return Json{{"value", std::move(value)}, {"fingerprint", std::move(fingerprint)}};
}

std::expected<void, Error> check_readable_depth(const Json &document) {
    if (json_value_depth(document) <= max_json_depth)
        return {};
    return reject(ErrorCode::Refused,
                  "Refused: the document would nest arrays and objects more than " +
                      std::to_string(max_json_depth) +
                      " levels deep and could not be read back; nothing was written.");
}

std::expected<void, Error> check_readable_size(std::size_t stored_bytes) {
    if (stored_bytes <= max_json_bytes)
        return {};
    return reject(ErrorCode::Refused, "Refused: the document would take " +
                                          std::to_string(stored_bytes) + " bytes, more than the " +
                                          std::to_string(max_json_bytes) +
                                          " that can be read back; nothing was written.");
}

std::expected<void, CommandError> store_document(const std::filesystem::path &root,
                                                 const std::filesystem::path &path,
                                                 const Json &document) {
    QUILLMARK_TRY_VOID(check_readable_depth(document));
    QUILLMARK_TRY(bytes, dump_pretty(document));
    // Measured on the indented text, since those are the bytes a later read must take in.
    QUILLMARK_TRY_VOID(check_readable_size(bytes.size()));
    return write_file_beneath(root, path, bytes, document_temp_path(path).filename().native());
}

} // namespace quillmark
