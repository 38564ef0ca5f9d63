// The messages the app's pages send to the desktop shell, read and checked before anything runs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/json.hpp"
#include "shell/gtk/run_key.hpp"

namespace quillmark::gtk {

struct InvokeRequest {
    std::string command;
    Json args; // the arguments object, as parsed from the message
};

struct EmitRequest {
    std::string event;
    Json payload;
    std::optional<std::string> target; // null: every window
};

struct ListRequest {};
struct LabelRequest {};

struct CreateRequest {
    std::string label;
    std::string query; // appended to the index page's address after "?"; may be empty
    std::string title;
    int width;
    int height;
};

enum class WindowAction { Close, Show, Hide, Focus, Maximize };

struct WindowActionRequest {
    WindowAction action;
    std::string label;
};

struct TitleRequest {
    std::string label;
    std::string title;
};

struct InterceptCloseRequest {
    bool enabled;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // letters and digits only, without the dot
};

struct SaveDialogRequest {
    std::string title;
    std::string suggested_name; // a file name only: any folder part the page sent is dropped
    std::vector<FileFilter> filters;
};

struct WriteChosenFileRequest {
    std::string handle;
    std::string text;
};

struct OpenLinkRequest {
    std::string url;
};

using BridgeRequest =
    std::variant<InvokeRequest, EmitRequest, ListRequest, LabelRequest, CreateRequest,
                 WindowActionRequest, TitleRequest, InterceptCloseRequest, SaveDialogRequest,
                 WriteChosenFileRequest, OpenLinkRequest>;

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

// Window labels: 1 to 64 of A-Z a-z 0-9 - _ : /
[[nodiscard]] bool is_valid_window_label(std::string_view label);
// Event names: 1 to 128 of A-Z a-z 0-9 - _ : /
[[nodiscard]] bool is_valid_event_name(std::string_view name);

} // namespace quillmark::gtk
