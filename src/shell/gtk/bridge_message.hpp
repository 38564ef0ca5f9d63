// The messages the app's pages send to the desktop shell: the run key checked, then either a
// command call or a window operation (read by shell/window_request).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/json.hpp"
#include "shell/gtk/run_key.hpp"

namespace quillmark::gtk {

struct InvokeRequest {
    std::string command;
    Json args; // the arguments object, as parsed from the message
};

// A window operation, {"kind": "shell", "op": ..., ...}, for the window service to read.
struct ShellRequest {
    Json message;
};

using BridgeRequest = std::variant<InvokeRequest, ShellRequest>;

enum class Refusal {
    Unkeyed,  // no run key, or a wrong one: the message is ignored without an answer
    Malformed // keyed, but not a request this shell knows: answered with the reason
};

struct RefusedMessage {
    Refusal refusal;
    std::string reason;
};

// Reads one message text, {"key": run key, "message": {"kind": "invoke"|"shell", ...}}.
[[nodiscard]] std::expected<BridgeRequest, RefusedMessage>
read_bridge_message(std::string_view text, const RunKey &key);

// Reads a posted text: a message as above, or a bytes request (bridge/bytes_request.hpp) whose
// message is a command call, the bytes given to it as its bytes argument.
[[nodiscard]] std::expected<BridgeRequest, RefusedMessage> read_posted_text(std::string_view text,
                                                                            const RunKey &key);

} // namespace quillmark::gtk
