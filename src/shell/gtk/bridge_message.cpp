// The messages the app's pages send to the desktop shell, read and checked before anything runs.
#include "shell/gtk/bridge_message.hpp"

#include "bridge/bytes_request.hpp"

namespace quillmark::gtk {
namespace {

// Every use comes after the run key has matched, because this refusal's reason is sent back to the
// page.
std::unexpected<RefusedMessage> malformed(std::string reason) {
    return std::unexpected(RefusedMessage{Refusal::Malformed, std::move(reason)});
}

// Moves the arguments out of `message`, so the caller must not read them from it afterwards.
std::expected<BridgeRequest, RefusedMessage> read_invoke(Json &message) {
    auto command = message.find("cmd");
    if (command == message.end() || !command->is_string()) {
        return malformed("an invoke message needs the text `cmd`");
    }
    Json args = Json::object();
    // Absent or non-object arguments are not refused: {"cmd": "x", "args": [1]} runs `x` with an
    // empty object.
    if (auto found = message.find("args"); found != message.end() && found->is_object()) {
        args = std::move(*found);
    }
    return InvokeRequest{command->get<std::string>(), std::move(args)};
}

} // namespace

std::expected<BridgeRequest, RefusedMessage> read_bridge_message(std::string_view text,
                                                                 const RunKey &key) {
    auto parsed = parse_json_limited(text);
    // Text that fails to parse has shown no key, so it counts as unkeyed and its sender learns
    // nothing.
    if (!parsed || !parsed->is_object()) {
        return std::unexpected(RefusedMessage{Refusal::Unkeyed, "not a keyed message"});
    }
    auto carried = parsed->find("key");
    // The string test must stay ahead of `get_ref`, which needs a string value.
    if (carried == parsed->end() || !carried->is_string() ||
        !key.matches(carried->get_ref<const std::string &>())) {
        return std::unexpected(RefusedMessage{Refusal::Unkeyed, "missing or wrong run key"});
    }
    auto message = parsed->find("message");
    if (message == parsed->end() || !message->is_object()) {
        return malformed("the bridge message has no `message` object");
    }
    auto kind = message->find("kind");
    if (kind != message->end() && *kind == "invoke")
        return read_invoke(*message);
    if (kind != message->end() && *kind == "shell")
        return ShellRequest{std::move(*message)};
    return malformed("unknown bridge message kind");
}

std::expected<BridgeRequest, RefusedMessage> read_posted_text(std::string_view text,
                                                              const RunKey &key) {
    auto carried = split_bytes_request(text);
    // The split fails before any key has been read, hence unkeyed rather than malformed.
    if (!carried)
        return std::unexpected(RefusedMessage{Refusal::Unkeyed, carried.error().message});
    if (!*carried)
        return read_bridge_message(text, key);
    // The key travels inside the message part, so it is checked before the bytes are used.
    auto request = read_bridge_message((*carried)->message, key);
    if (!request)
        return request;
    auto *invoke = std::get_if<InvokeRequest>(&*request);
    if (!invoke)
        return malformed("only a command request carries bytes");
    // `invoke` points into `request`, so the bytes land in the very value returned below.
    attach_request_bytes(invoke->args, (*carried)->bytes);
    return request;
}

} // namespace quillmark::gtk
