// Bodies posted as bytes requests: a body with the head splits into a message line and bytes that
// are exactly the rest of it, and the bytes reach a command's arguments unchanged, with their
// digest.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/bytes_request.hpp"
#include "bridge/command.hpp"
#include "bridge/dispatcher.hpp"
#include "fuzz_input.hpp"
#include "platform/sha256.hpp"

namespace quillmark::fuzz_targets::bytes_request {

namespace {
constexpr ArgSpec command_args[] = {{request_bytes_arg, ArgKind::Bytes}};
const CommandSpec command{.name = "take_bytes", .mode = RunMode::Sync, .args = command_args};
} // namespace

int run(const std::uint8_t *data, std::size_t size) {
    const std::string_view body = fuzzing::as_text(data, size);
    auto carried = split_bytes_request(body);
    if (!carried || !*carried)
        return 0;
    const BytesRequest &request = **carried;
    if (request.message.find('\n') != std::string_view::npos)
        fuzzing::property_broken();
    const std::string joined = std::string(bytes_request_head) + std::string(request.message) +
                               "\n" + std::string(request.bytes);
    if (joined != body)
        fuzzing::property_broken();
    // As the browser shell hands them on: the whole body, the message left in front of the bytes.
    Json args = Json::object();
    attach_request_bytes(args, std::vector<std::uint8_t>(body.begin(), body.end()),
                         static_cast<std::size_t>(request.bytes.data() - body.data()));
    Args read;
    if (!read_argument(args, command, command_args[0], read))
        fuzzing::property_broken();
    if (read.bytes(request_bytes_arg) != request.bytes ||
        read.request_bytes_sha256_hex() != sha256_hex(request.bytes))
        fuzzing::property_broken();
    return 0;
}

} // namespace quillmark::fuzz_targets::bytes_request
