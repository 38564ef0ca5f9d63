// The bytes a request carries and their digest on their way into a command's arguments.
#include "bridge/bytes_request.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/command.hpp"
#include "bridge/dispatcher.hpp"
#include "platform/sha256.hpp"

namespace quillmark {
namespace {

constexpr ArgSpec bytes_args[] = {{request_bytes_arg, ArgKind::Bytes}};
const CommandSpec bytes_command{
    .name = "take_bytes", .mode = RunMode::Sync, .args = bytes_args, .body = {}};

// The arguments a command gets from `message_args` once the shell attached `buffer`, whose first
// `lead` bytes are the message the bytes came behind.
Args received(Json message_args, const std::string &buffer, std::size_t lead) {
    attach_request_bytes(message_args, std::vector<std::uint8_t>(buffer.begin(), buffer.end()),
                         lead);
    Args args;
    EXPECT_TRUE(read_argument(message_args, bytes_command, bytes_args[0], args).has_value());
    return args;
}

TEST(BytesRequest, TheCommandGetsTheBytesAfterTheirMessageAndTheDigestTakenWhereTheyArrived) {
    const std::string payload("\x89PNG\r\n\x1a\n\0image", 14);
    const std::string message = "QMBYTES\n{\"kind\":\"invoke\"}\n";
    struct Case {
        std::string name;
        Json message_args;
    };
    const Case cases[] = {
        {"no digest sent", Json::object()},
        // Only the shell's digest counts: one the page put in the message is replaced.
        {"a digest in the message", Json{{request_bytes_digest_arg, std::string(64, 'a')}}},
        {"a path in the message", Json{{request_bytes_digest_arg, "../../outside"}}},
    };
    for (const Case &c : cases) {
        const Args args = received(c.message_args, message + payload, message.size());
        EXPECT_EQ(args.bytes(request_bytes_arg), payload) << c.name;
        EXPECT_EQ(args.request_bytes_sha256_hex(), sha256_hex(payload)) << c.name;
    }
}

TEST(BytesRequest, ADigestThatIsNoDigestIsTakenAgainFromTheBytes) {
    const std::string payload = "bytes";
    for (const Json &digest :
         {Json("../x"), Json(std::string(64, 'A')), Json(std::string(63, 'a')), Json(7)}) {
        Args args;
        args.set(request_bytes_arg,
                 Json::binary(std::vector<std::uint8_t>(payload.begin(), payload.end())));
        args.set(request_bytes_digest_arg, digest);
        EXPECT_EQ(args.request_bytes_sha256_hex(), sha256_hex(payload)) << digest.dump();
    }
}

} // namespace
} // namespace quillmark
