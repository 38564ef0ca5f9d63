// Bodies posted as bytes requests: a body with the head splits into a message line and bytes that
// are exactly the rest of it, and the bytes reach a command's arguments unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/bytes_request.hpp"
#include "fuzz_input.hpp"

using namespace quillmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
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
    Json args = Json::object();
    attach_request_bytes(args, request.bytes);
    const auto &held = args[std::string(request_bytes_arg)].get_binary();
    if (std::string_view(reinterpret_cast<const char *>(held.data()), held.size()) != request.bytes)
        fuzzing::property_broken();
    return 0;
}
