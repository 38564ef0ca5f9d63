// The desktop shell: one GTK window with a WebKit web view per label, under one GtkApplication.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge/command.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/task_runner.hpp"
#include "shell/gtk/bridge_message.hpp"
#include "shell/gtk/run_key.hpp"
#include "shell/shell.hpp"
#include "shell/window_service.hpp"

namespace quillmark::gtk {

// One labelled window. Owned by GtkShell; lives until its GtkWindow is destroyed.
struct AppWindow {
    class GtkShell *shell;
    std::uint64_t id; // never reused, so a late reply cannot reach a new window of the same label
    std::string label;
    GtkWidget *window;
    WebKitWebView *view;
    WebKitUserContentManager *content;
    std::string uri;              // the page the window was opened with
    bool intercept_close = false; // the page handles its own close requests
    gint64 last_reload_us = 0;    // when the page was last reloaded after its process died
};

struct WindowConfig {
    std::string label;
    std::string uri;
    std::string title;
    int width;
    int height;
    std::optional<std::pair<int, int>> minimum_size;
};

class GtkShell final : public Shell {
public:
    // Opens the display and prepares the application; fails when there is no display.
    [[nodiscard]] static std::expected<std::unique_ptr<GtkShell>, std::string> create(int &argc,
                                                                                      char **&argv);
    ~GtkShell() override;
    GtkShell(const GtkShell &) = delete;
    GtkShell &operator=(const GtkShell &) = delete;

    [[nodiscard]] std::expected<void, std::string> run(Dispatcher &dispatcher,
                                                       ShellHooks hooks) override;
    void post_to_main(std::function<void()> task) override;
    void emit(std::string_view event, const Json &payload,
              std::optional<std::string_view> target = std::nullopt,
              std::optional<std::string_view> source = std::nullopt) override;
    void quit_after_reply(int status) override;

    [[nodiscard]] std::vector<std::string> window_labels() const override;
    [[nodiscard]] bool has_window(std::string_view label) const override;
    [[nodiscard]] CommandResult open_window(const WindowSpec &spec) override;
    void destroy_window(std::string_view label) override;
    void show_window(std::string_view label) override;
    void hide_window(std::string_view label) override;
    void focus_window(std::string_view label) override;
    void unminimize_window(std::string_view label) override;
    void maximize_window(std::string_view label) override;
    void set_window_title(std::string_view label, const std::string &title) override;
    void set_intercept_close(const WindowCaller &caller, bool enabled) override;
    [[nodiscard]] bool intercepts_close(std::string_view label) const override;
    void choose_save_path(const WindowCaller &caller, const SaveDialogRequest &dialog,
                          SavePathChosen chosen) override;
    [[nodiscard]] CommandResult open_external(const std::string &url) override;

    // Runs `body` as an async function in the top frame of the page of `label` (main thread);
    // `done` gets the result as JSON text, or the error. For tests that drive a real page.
    using ScriptDone = std::function<void(std::expected<std::string, std::string>)>;
    void run_page_script(std::string_view label, std::string body, ScriptDone done);

    // Signal entry points; they take the window record the signal was connected with.
    gboolean on_page_message(AppWindow &window, JSCValue *message, WebKitScriptMessageReply *reply);
    gboolean on_delete(AppWindow &window);
    void on_page_process_gone(AppWindow &window, WebKitWebProcessTerminationReason reason);
    void on_destroy(AppWindow &window);
    void on_startup();
    void on_activate();

private:
    struct PendingReply {
        std::uint64_t window_id;
        WebKitScriptMessageReply *reply;
        JSCContext *context;
    };

    GtkShell(GtkApplication *app, WebKitWebContext *context, RunKey key, std::string program);

    AppWindow *find(std::string_view label) const;
    AppWindow *find(std::uint64_t id) const;
    AppWindow &open_app_window(const WindowConfig &config);
    void deliver_event(AppWindow &window, const std::string &event_text);
    void deliver_event_text(const std::string &event_text, std::optional<std::string_view> target);

    std::uint64_t park_reply(AppWindow &window, JSCValue *message, WebKitScriptMessageReply *reply);
    void on_message_read(std::uint64_t reply_id,
                         std::expected<BridgeRequest, RefusedMessage> request);
    void finish_reply(std::uint64_t reply_id, CommandResult result);
    void finish_reply_text(std::uint64_t reply_id, std::string envelope);
    static void release_reply(const PendingReply &pending);
    // A sink that may be called on any thread and finishes the parked reply on the main loop.
    ReplySink reply_sink(std::uint64_t reply_id);

    GtkApplication *m_app;
    WebKitWebContext *m_context;
    RunKey m_key;
    std::string m_program;
    Dispatcher *m_dispatcher = nullptr;
    ShellHooks m_hooks;
    bool m_primary = false; // this process runs the application (not handing over to another)
    bool m_started = false; // the main window exists
    std::optional<std::string> m_setup_error;
    std::map<std::string, std::unique_ptr<AppWindow>, std::less<>> m_windows;
    std::uint64_t m_next_window_id = 1;
    std::map<std::uint64_t, PendingReply> m_replies;
    std::uint64_t m_next_reply_id = 1;
    std::optional<WindowService> m_window_service; // made in run(), with the hooks
    TaskSequence m_reader; // reads page messages off the main loop; last, so it stops first
};

} // namespace quillmark::gtk
