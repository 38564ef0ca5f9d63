// The window operations a page asks of the shell ({"op": ..., ...}), read and checked the same
// way for every backend before anything runs.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/command.hpp"
#include "bridge/json.hpp"

namespace quillmark {

struct EmitRequest {
    std::string event;
    Json payload;
    std::optional<std::string> target; // none: every window
};

struct ListRequest {};
struct LabelRequest {};

struct CreateRequest {
    std::string label;
    std::string query; // appended to the index page's address after "?"; may be empty
    std::optional<std::string> title; // none: the backend's own (the product name)
    int width;
    int height;
};

enum class WindowAction { Close, Show, Hide, Focus, Maximize, Unminimize };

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

// What a file dialog asks for: where to save a new file, or which existing file to open.
enum class FileDialogAction { Save, Open };

struct FileDialogRequest {
    FileDialogAction action;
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

// Opens the `charts` window on the outside charting page the build names.
struct OpenChartsRequest {
    std::string title;
};

using WindowRequest =
    std::variant<EmitRequest, ListRequest, LabelRequest, CreateRequest, WindowActionRequest,
                 TitleRequest, InterceptCloseRequest, FileDialogRequest, WriteChosenFileRequest,
                 OpenLinkRequest, OpenChartsRequest>;

// Reads one window operation, the message object a page sent with "kind": "shell". Refusals
// are of kind InvalidArgs (a member missing or out of its rules), or NotFound for an operation
// no shell knows.
[[nodiscard]] std::expected<WindowRequest, CommandError> read_window_request(const Json &message);

// Window labels: 1 to 64 of A-Z a-z 0-9 - _ : /
[[nodiscard]] bool is_valid_window_label(std::string_view label);
// Event names: 1 to 128 of A-Z a-z 0-9 - _ : /
[[nodiscard]] bool is_valid_event_name(std::string_view name);

// The refusals of a label and of an event name outside those rules.
inline constexpr std::string_view invalid_window_label_text =
    "Window labels are 1 to 64 letters, digits, \"-\", \"_\", \":\" or \"/\".";
inline constexpr std::string_view invalid_event_name_text =
    "Event names are 1 to 128 letters, digits, \"-\", \"_\", \":\" or \"/\".";

} // namespace quillmark
