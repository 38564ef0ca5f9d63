// Splitting a bytes request into its message and its bytes.
#include "bridge/bytes_request.hpp"

#include <algorithm>

#include "platform/sha256.hpp"

namespace quillmark {

std::expected<std::optional<BytesRequest>, Error> split_bytes_request(std::string_view body) {
    if (!body.starts_with(bytes_request_head))
        return std::nullopt;
    body.remove_prefix(bytes_request_head.size());
    const auto end = body.find('\n');
    if (end == std::string_view::npos)
        return reject(ErrorCode::InvalidArgs,
                      "a bytes request has no line break after its message");
    return BytesRequest{body.substr(0, end), body.substr(end + 1)};
}

namespace {

// The bytes as the bytes argument, with no digest beside them: a digest the message carried is
// never the shell's.
void put_request_bytes(Json &args, std::vector<std::uint8_t> buffer, std::size_t lead) {
    if (!args.is_object())
        args = Json::object();
    args.erase(std::string(request_bytes_digest_arg));
    // The binary's subtype is how many leading bytes are not the request's.
    const std::uint64_t skipped = std::min(lead, buffer.size());
    args[std::string(request_bytes_arg)] = Json::binary(std::move(buffer), skipped);
}

} // namespace

void attach_request_bytes(Json &args, std::string_view bytes) {
    const auto *first = reinterpret_cast<const std::uint8_t *>(bytes.data());
    put_request_bytes(args, std::vector<std::uint8_t>(first, first + bytes.size()), 0);
}

void attach_request_bytes(Json &args, std::vector<std::uint8_t> buffer, std::size_t lead) {
    const std::size_t skipped = std::min(lead, buffer.size());
    std::string digest =
        sha256_hex(std::string_view(reinterpret_cast<const char *>(buffer.data()), buffer.size())
                       .substr(skipped));
    put_request_bytes(args, std::move(buffer), skipped);
    args[std::string(request_bytes_digest_arg)] = std::move(digest);
}

} // namespace quillmark
