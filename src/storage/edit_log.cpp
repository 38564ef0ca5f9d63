// The edit log's format: its head, its framed records and the reader that stops at the first
// record that is not whole.
#include "storage/edit_log.hpp"

#include <array>
#include <cstdint>

#include "platform/sha256.hpp"

namespace quillmark {
namespace {

// Builds and reads a log's bytes: one head naming the document by fingerprint, then records laid
// end to end, each a length, a checksum and a JSON payload. edit_log_record frames a batch of
// edits, and read_edit_log takes the frames apart with the same length and checksum helpers, so
// the layout must change on both sides together. The batches it accepts are what replayed_document
// applies in order to the stored text. Nothing here touches the disk or keeps state between calls.
constexpr std::string_view log_extension = ".edits";
constexpr std::string_view document_extension = ".json";
constexpr std::string_view log_magic = "quillmark edit log 1\n";
constexpr std::size_t fingerprint_digits = 64;
constexpr std::size_t length_bytes = 4;
constexpr std::size_t checksum_bytes = 8;
constexpr std::size_t frame_bytes = length_bytes + checksum_bytes;

// The first bytes of the SHA-256 of a record's length and payload: a record the process was
// killed while writing never reads as whole.
std::array<char, checksum_bytes> checksum_of(std::string_view length, std::string_view payload) {
    Sha256Stream stream;
    stream.add(length);
    stream.add(payload);
    const Sha256Digest digest = stream.finish();
    std::array<char, checksum_bytes> out{};
    for (std::size_t i = 0; i < checksum_bytes; ++i)
        out[i] = static_cast<char>(digest[i]);
    return out;
}

// Writes the lowest byte first whatever the machine's own byte order, so 300 (0x12C) becomes 2C 01
// 00 00. read_length reverses it and needs at least four bytes.
std::array<char, length_bytes> length_of(std::uint32_t size) {
    std::array<char, length_bytes> out{};
    for (std::size_t i = 0; i < length_bytes; ++i)
        out[i] = static_cast<char>((size >> (8 * i)) & 0xFFU);
    return out;
}

std::uint32_t read_length(std::string_view bytes) {
    std::uint32_t size = 0;
    for (std::size_t i = 0; i < length_bytes; ++i)
        size |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return size;
}

// The entry edits of one record's payload, or nothing when it is not such a list.
std::optional<PathEdits> edits_of(std::string_view payload) {
    auto parsed = parse_json_limited(payload);
    if (!parsed || !parsed->is_array() || parsed->empty())
        return std::nullopt;
    PathEdits edits;
    edits.reserve(parsed->size());
    // One unfit edit voids the whole record, so a batch is replayed completely or not at all.
    // Member removals and the Add and Remove list items are refused; plain sets, PutEntry and
    // RemoveEntry pass.
    for (const Json &record : *parsed) {
        auto edit = read_path_edit(record);
        if (!edit || !is_safe_edit_path(edit->path) || edit->remove ||
            edit->item == ListItem::Add || edit->item == ListItem::Remove)
            return std::nullopt;
        edits.push_back(std::move(*edit));
    }
    return edits;
}

} // namespace

std::filesystem::path edit_log_path(const std::filesystem::path &document) {
    return std::filesystem::path(document).replace_extension(log_extension);
}

std::optional<std::string> edit_log_document_name(std::string_view name) {
    // A bare ".edits" has no id before the extension and answers nothing, while "a.edits" gives
    // "a.json".
    if (name.size() <= log_extension.size() || !name.ends_with(log_extension))
        return std::nullopt;
    return std::string(name.substr(0, name.size() - log_extension.size())) +
           std::string(document_extension);
}

std::string edit_log_head(std::string_view base_fingerprint) {
    std::string head(log_magic);
    head.append(base_fingerprint).push_back('\n');
    return head;
}

std::expected<std::string, Error> edit_log_record(std::span<const PathEdit> edits) {
    Json records = Json::array();
    for (const PathEdit &edit : edits)
        records.push_back(path_edit_record(edit));
    std::string payload;
    try {
        // The strict handler throws on text that is not valid UTF-8, so such an edit is refused
        // instead of being logged with altered characters.
        payload = records.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const nlohmann::json::exception &error) {
        return std::unexpected(json_dump_error(error));
    }
    // Must come before the size is narrowed to the 32-bit length field below.
    if (payload.size() > max_json_bytes)
        return reject(ErrorCode::Refused, "Refused: the edits are too large to keep.");
    const auto length = length_of(static_cast<std::uint32_t>(payload.size()));
    const std::string_view length_text(length.data(), length.size());
    const auto checksum = checksum_of(length_text, payload);
    std::string record;
    record.reserve(frame_bytes + payload.size());
    record.append(length_text).append(checksum.data(), checksum.size()).append(payload);
    return record;
}

EditLogRead read_edit_log(std::string_view bytes, std::string_view base_fingerprint) {
    EditLogRead read;
    const std::string head = edit_log_head(base_fingerprint);
    if (base_fingerprint.size() != fingerprint_digits || !bytes.starts_with(head))
        return read;
    read.over_base = true;
    std::size_t at = head.size();
    read.whole_bytes = at;
    // `at` never passes the end of `bytes`, so this unsigned subtraction cannot wrap.
    while (bytes.size() - at >= frame_bytes) {
        const std::string_view length = bytes.substr(at, length_bytes);
        const std::size_t size = read_length(length);
        // The length is still unverified here, so it is compared with what remains before anything
        // is cut out: with 50 bytes left, a payload may take at most 38.
        if (size > bytes.size() - at - frame_bytes)
            break;
        const std::string_view payload = bytes.substr(at + frame_bytes, size);
        const auto checksum = checksum_of(length, payload);
        if (bytes.substr(at + length_bytes, checksum_bytes) !=
            std::string_view(checksum.data(), checksum.size()))
            break;
        auto edits = edits_of(payload);
        if (!edits)
            break;
        read.records.push_back(std::move(*edits));
        at += frame_bytes + size;
        // Advances only once a record has passed every check. The head takes 21 + 64 + 1 = 86
        // bytes, so one record with a 100-byte payload brings this to 198.
        read.whole_bytes = at;
    }
    return read;
}

std::expected<std::string, CommandError> replayed_document(std::string_view stored,
                                                           std::span<const PathEdits> records) {
    auto document = parse_json_limited(stored);
    if (!document)
        return std::unexpected(document.error());
    if (!document->is_object())
        return reject(ErrorCode::Damaged, "The saved document is not an object.");
    // Order matters: each edit acts on the document as the earlier ones left it.
    for (const PathEdits &edits : records) {
        for (const PathEdit &edit : edits)
            apply_path_edit(*document, edit);
    }
    auto text = dump_pretty(*document);
    if (!text)
        return std::unexpected(text.error());
    return std::move(*text);
}

} // namespace quillmark
