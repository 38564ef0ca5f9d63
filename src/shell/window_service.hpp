// The window operations pages ask for, answered once for every backend in terms of the Shell's
// primitives: the rules (labels, event names, links, chosen files, close interception) and the
// texts of their refusals live here and nowhere else.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/command.hpp"
#include "bridge/json.hpp"
#include "shell/chosen_files.hpp"
#include "shell/shell.hpp"

namespace quillmark {

// Receives the answer of one window operation; called once, on the main thread.
using WindowReply = std::function<void(CommandResult)>;

class WindowService {
public:
    // `close_requested` is the host's hook that every close request passes first; `charts_url`
    // is the outside page the `charts` window shows.
    WindowService(Shell &shell,
                  std::function<CloseDecision(std::string_view label)> close_requested,
                  std::string charts_url = {});

    // Reads and answers one window operation (the message a page sent with "kind": "shell") of
    // `caller`. Main thread only; `reply` runs at once, or later for a save dialog.
    void answer(const WindowCaller &caller, const Json &message, WindowReply reply);

    // A close request of the window `label`, from the user or from a page: the host's hook
    // decides first (it keeps `main` open and starts the quit); a window whose page intercepts
    // its close is then sent close_requested_event and decides for itself; any other window
    // closes when the hook allowed it. Main thread only.
    void request_close(std::string_view label);

    // The window `id` has gone: what it chose in save dialogs can no longer be written.
    void window_gone(std::uint64_t id);

    // The path behind a chosen file's handle of the window `id`, spending it (ChosenFiles::take).
    [[nodiscard]] std::expected<std::filesystem::path, CommandError>
    take_chosen_file(std::uint64_t id, std::string_view handle) {
        return m_chosen_files.take(id, handle);
    }

private:
    // The answer, or none when `reply` was handed on to answer later.
    [[nodiscard]] std::optional<CommandResult>
    answer_now(const WindowCaller &caller, const WindowRequest &request, WindowReply &reply);
    void choose_file_path(const WindowCaller &caller, const FileDialogRequest &dialog,
                          WindowReply reply);

    Shell &m_shell;
    std::function<CloseDecision(std::string_view)> m_close_requested;
    ChosenFiles m_chosen_files;
    std::string m_charts_url;
};

} // namespace quillmark
