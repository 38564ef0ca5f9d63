// The window operations a page asks of the shell, read and checked before anything runs.
#include "shell/window_request.hpp"

#include <algorithm>
#include <cmath>

namespace quillmark {
namespace {

constexpr int default_window_width = 1000;
constexpr int default_window_height = 800;
// The limits bound each side separately, in size_member; a request outside them is moved to the
// nearest limit, not refused.
constexpr int smallest_window_side = 100;
constexpr int largest_window_side = 16384;

// For requests that are malformed; an operation name nobody knows gets NotFound instead, in
// read_window_request.
std::unexpected<CommandError> invalid(std::string reason) {
    return reject(ErrorCode::InvalidArgs, std::move(reason));
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ':' || c == '/';
}

bool is_name(std::string_view text, std::size_t max_size) {
    return !text.empty() && text.size() <= max_size && std::ranges::all_of(text, is_name_char);
}

// The member `name` of `params` as text; `fallback` when absent or null and a fallback exists.
std::expected<std::string, CommandError>
text_member(const Json &params, std::string_view op, const char *name,
            std::optional<std::string_view> fallback = std::nullopt) {
    auto found = params.find(name);
    // The fallback covers a missing or null member only. A member of the wrong type, such as a
    // number, is still refused below, so a page's mistake is not hidden by a default.
    if ((found == params.end() || found->is_null()) && fallback)
        return std::string(*fallback);
    if (found == params.end() || !found->is_string())
        return invalid("shell operation `" + std::string(op) + "` needs the text `" + name + "`");
    return found->get<std::string>();
}

// A missing label keeps text_member's error, which names the operation; only a label that was read
// goes on to the name check.
std::expected<std::string, CommandError> label_member(const Json &params, std::string_view op) {
    auto label = text_member(params, op, "label");
    if (label && !is_valid_window_label(*label))
        return invalid(std::string(invalid_window_label_text));
    return label;
}

// Unlike text members, a missing or non-numeric size is no error and gives `fallback`. Numbers are
// rounded, then clamped: 799.6 gives 800, 50 gives 100 and 20000 gives 16384.
int size_member(const Json &params, const char *name, int fallback) {
    auto found = params.find(name);
    if (found == params.end() || !found->is_number())
        return fallback;
    double value = found->get<double>();
    // Must come before the conversion: clamp lets NaN through, and casting NaN to int is
    // undefined.
    if (!std::isfinite(value))
        return fallback;
    // Clamping while still a double keeps the cast in range, even for a value far larger than an
    // int can hold.
    return static_cast<int>(
        std::clamp(std::round(value), double{smallest_window_side}, double{largest_window_side}));
}

// A query stays inside the page's own address: printable ASCII without spaces or "#".
bool is_acceptable_query(std::string_view query) {
    // Bytes of non-ASCII text fail whether char is signed or not: as negative values they are
    // below the space, as positive ones above 0x7f. An empty query passes.
    return std::ranges::all_of(query, [](char c) { return c > ' ' && c < 0x7f && c != '#'; });
}

// Keeps what follows the last slash of either kind: "/home/notes/a.txt" and "C:\notes\a.txt" both
// give "a.txt". A path that ends in a slash gives an empty name, as do "." and "..", which name
// folders.
std::string file_name_part(std::string_view path) {
    auto slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..")
        return {};
    return std::string(name);
}

// The extension comes without its dot: "png" passes, while ".png", "tar.gz" and "*" are refused,
// as is anything over 16 characters.
bool is_plain_extension(const std::string &text) {
    return !text.empty() && text.size() <= 16 && std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Missing or null filters give an empty list. One bad entry refuses the whole list, so the dialog
// is never shown with part of the filters that were asked for.
std::expected<std::vector<FileFilter>, CommandError> filters_member(const Json &params) {
    std::vector<FileFilter> filters;
    auto found = params.find("filters");
    if (found == params.end() || found->is_null())
        return filters;
    if (!found->is_array())
        return invalid("save dialog filters must be an array");
    for (const Json &item : *found) {
        if (!item.is_object())
            return invalid("save dialog filters must be objects");
        FileFilter filter;
        // The name is optional: when it is missing or not text, the filter keeps its default name
        // and is still accepted.
        if (auto name = item.find("name"); name != item.end() && name->is_string())
            filter.name = name->get<std::string>();
        auto extensions = item.find("extensions");
        // The array has to be there, but it may be empty; the filter then has no extensions.
        if (extensions == item.end() || !extensions->is_array())
            return invalid("a save dialog filter needs `extensions`");
        for (const Json &extension : *extensions) {
            if (!extension.is_string())
                return invalid("filter extensions must be texts");
            if (!is_plain_extension(extension.get_ref<const std::string &>()))
                return invalid("filter extensions are letters and digits only");
            filter.extensions.push_back(extension.get<std::string>());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

// Event and target are checked as names, while the payload is passed on as it came, whatever JSON
// it is.
std::expected<WindowRequest, CommandError> read_emit(const Json &message) {
    auto event = text_member(message, "emit", "event");
    if (!event)
        return std::unexpected(event.error());
    if (!is_valid_event_name(*event))
        return invalid(std::string(invalid_event_name_text));
    // A null payload and no target are the starting values, so a message that gives only `event`
    // is complete.
    EmitRequest request{std::move(*event), nullptr, std::nullopt};
    if (auto payload = message.find("payload"); payload != message.end())
        request.payload = *payload;
    // A null target means the same as none: the event is for every page window. A target that is
    // present but malformed is refused, since ignoring it would send the event to all of them.
    if (auto target = message.find("target"); target != message.end() && !target->is_null()) {
        if (!target->is_string())
            return invalid("shell operation `emit` needs the text `target` or null");
        if (!is_valid_window_label(target->get_ref<const std::string &>()))
            return invalid(std::string(invalid_window_label_text));
        request.target = target->get<std::string>();
    }
    return request;
}

// Label and query are checked strictly, whereas unusable sizes quietly become the defaults.
// Whether a window already has this label is not looked at here.
std::expected<WindowRequest, CommandError> read_create(const Json &message) {
    auto label = label_member(message, "create");
    if (!label)
        return std::unexpected(label.error());
    auto query = text_member(message, "create", "query", "");
    if (!query)
        return std::unexpected(query.error());
    if (query->starts_with('?'))
        query->erase(0, 1);
    if (!is_acceptable_query(*query))
        return invalid("A window query is printable ASCII without spaces or \"#\".");
    std::optional<std::string> title;
    // Null is handled here and not by a fallback text, so that "no title" stays distinct from an
    // empty one. A title of another type is refused by text_member.
    if (auto found = message.find("title"); found != message.end() && !found->is_null()) {
        auto text = text_member(message, "create", "title");
        if (!text)
            return std::unexpected(text.error());
        title = std::move(*text);
    }
    return CreateRequest{std::move(*label), std::move(*query), std::move(title),
                         size_member(message, "width", default_window_width),
                         size_member(message, "height", default_window_height)};
}

// The six operations that need nothing but a label share this reader; `op` serves the error text
// and `action` tells them apart afterwards.
std::expected<WindowRequest, CommandError>
read_window_action(const Json &message, std::string_view op, WindowAction action) {
    auto label = label_member(message, op);
    if (!label)
        return std::unexpected(label.error());
    return WindowActionRequest{action, std::move(*label)};
}

// The title is required but may be empty, because text_member accepts any text.
std::expected<WindowRequest, CommandError> read_title(const Json &message) {
    auto label = label_member(message, "title");
    if (!label)
        return std::unexpected(label.error());
    auto title = text_member(message, "title", "title");
    if (!title)
        return std::unexpected(title.error());
    return TitleRequest{std::move(*label), std::move(*title)};
}

// Only a JSON boolean will do; 1 or "true" is refused. The request carries no label, because the
// setting belongs to the window that sends it.
std::expected<WindowRequest, CommandError> read_intercept_close(const Json &message) {
    auto enabled = message.find("enabled");
    if (enabled == message.end() || !enabled->is_boolean())
        return invalid("shell operation `intercept_close` needs the yes/no `enabled`");
    return InterceptCloseRequest{enabled->get<bool>()};
}

// {title?, defaultPath? (a save dialog's), filters?}.
std::expected<WindowRequest, CommandError>
read_file_dialog(const Json &message, std::string_view op, FileDialogAction action) {
    auto title = text_member(message, op, "title", "");
    if (!title)
        return std::unexpected(title.error());
    auto path = text_member(message, op, "defaultPath", "");
    if (!path)
        return std::unexpected(path.error());
    // Read for both actions, so a bad filter refuses an open dialog as well as a save dialog.
    auto filters = filters_member(message);
    if (!filters)
        return std::unexpected(filters.error());
    // Only a save dialog gets a suggested name, cut down to its file name so that the page cannot
    // pick the folder. For an open dialog `defaultPath` must still be text when given, but its
    // value is dropped.
    return FileDialogRequest{action, std::move(*title),
                             action == FileDialogAction::Save ? file_name_part(*path) : "",
                             std::move(*filters)};
}

// Checks only that both members are texts; empty text is accepted and stands for an empty file.
// Whether the handle is known or already spent is not decided here.
std::expected<WindowRequest, CommandError> read_write_chosen_file(const Json &message) {
    auto handle = text_member(message, "write_chosen_file", "handle");
    if (!handle)
        return std::unexpected(handle.error());
    auto text = text_member(message, "write_chosen_file", "text");
    if (!text)
        return std::unexpected(text.error());
    return WriteChosenFileRequest{std::move(*handle), std::move(*text)};
}

// Takes any text as the address. The link policy is not applied at this point, so an
// OpenLinkRequest by itself does not mean that the address may be opened.
std::expected<WindowRequest, CommandError> read_open_link(const Json &message) {
    auto url = text_member(message, "open_link", "url");
    if (!url)
        return std::unexpected(url.error());
    return OpenLinkRequest{std::move(*url)};
}

// The page supplies only the title; the address of the charts page comes from ShellHooks, so a
// page cannot choose it.
std::expected<WindowRequest, CommandError> read_open_charts(const Json &message) {
    auto title = text_member(message, "open_charts", "title");
    if (!title)
        return std::unexpected(title.error());
    return OpenChartsRequest{std::move(*title)};
}

} // namespace

// The limit also holds for event targets, which go through this same check in read_emit.
bool is_valid_window_label(std::string_view label) { return is_name(label, 64); }

bool is_valid_event_name(std::string_view name) { return is_name(name, 128); }

// Reads without side effects: the result is either one complete request or the reason for refusal.
// Members that an operation does not use are ignored.
std::expected<WindowRequest, CommandError> read_window_request(const Json &message) {
    auto op = message.find("op");
    if (!message.is_object() || op == message.end() || !op->is_string())
        return invalid("a shell message needs the text `op`");
    // A reference into `message`, not a copy; the readers get it as a string_view and use it only
    // during this call.
    const auto &name = op->get_ref<const std::string &>();
    if (name == "emit")
        return read_emit(message);
    if (name == "list")
        return ListRequest{};
    if (name == "label")
        return LabelRequest{};
    if (name == "create")
        return read_create(message);
    if (name == "close")
        return read_window_action(message, name, WindowAction::Close);
    if (name == "show")
        return read_window_action(message, name, WindowAction::Show);
    if (name == "hide")
        return read_window_action(message, name, WindowAction::Hide);
    if (name == "focus")
        return read_window_action(message, name, WindowAction::Focus);
    if (name == "maximize")
        return read_window_action(message, name, WindowAction::Maximize);
    if (name == "unminimize")
        return read_window_action(message, name, WindowAction::Unminimize);
    if (name == "title")
        return read_title(message);
    if (name == "intercept_close")
        return read_intercept_close(message);
    if (name == "save_dialog")
        return read_file_dialog(message, name, FileDialogAction::Save);
    if (name == "open_dialog")
        return read_file_dialog(message, name, FileDialogAction::Open);
    if (name == "write_chosen_file")
        return read_write_chosen_file(message);
    if (name == "open_link")
        return read_open_link(message);
    if (name == "open_charts")
        return read_open_charts(message);
    // A well-formed message with an unknown name is NotFound, which lets the caller tell it from a
    // known operation with bad arguments. The match is exact, so "Close" ends here too.
    return reject(ErrorCode::NotFound, "unknown shell operation `" + name + "`");
}

} // namespace quillmark
