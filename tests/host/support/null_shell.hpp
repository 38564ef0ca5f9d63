// A shell with one window, `main`, on which every window primitive does nothing; posted tasks run
// at once. Tests derive from it to record what they look at.
#pragma once

#include "shell/shell.hpp"

namespace quillmark::testing_support {

// Answers the whole Shell interface with fixed results, so command code can run without a display
// or an event loop. run() returns success straight away, events are dropped, and the calls that
// return a CommandResult succeed with null, so a command under test sees no shell failure.
class NullShell : public Shell {
public:
    std::expected<void, Error> run(Dispatcher &, ShellHooks) override { return {}; }
    // Runs on the caller's own thread before returning, so a caller must not hold a lock that the
    // task takes.
    void post_to_main(std::function<void()> task) override { task(); }
    void emit(std::string_view, const Json &, std::optional<std::string_view>,
              std::optional<std::string_view>) override {}
    void quit_after_reply(int) override {}
    std::vector<std::string> window_labels() const override { return {"main"}; }
    bool has_window(std::string_view label) const override { return label == "main"; }
    CommandResult open_window(const WindowSpec &) override { return Json(nullptr); }
    void destroy_window(std::string_view) override {}
    void show_window(std::string_view) override {}
    void hide_window(std::string_view) override {}
    void focus_window(std::string_view) override {}
    void unminimize_window(std::string_view) override {}
    void maximize_window(std::string_view) override {}
    void set_window_title(std::string_view, const std::string &) override {}
    void set_intercept_close(const WindowCaller &, bool) override {}
    bool intercepts_close(std::string_view) const override { return false; }
    void choose_file_path(const WindowCaller &, const FileDialogRequest &,
                          FilePathChosen chosen) override {
        // An empty optional means no file was chosen; answering at once keeps a command from
        // waiting for a dialog.
        chosen(std::optional<std::filesystem::path>());
    }
    CommandResult open_external(const std::string &) override { return Json(nullptr); }
};

} // namespace quillmark::testing_support
