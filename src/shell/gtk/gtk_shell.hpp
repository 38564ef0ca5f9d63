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
#include "shell/gtk/message_pieces.hpp"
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
    std::string outside_home;     // for a window showing an outside page: that page's address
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
    [[nodiscard]] static std::expected<std::unique_ptr<GtkShell>, Error> create(int &argc,
                                                                                char **&argv);
    ~GtkShell() override;
    GtkShell(const GtkShell &) = delete;
    GtkShell &operator=(const GtkShell &) = delete;

    [[nodiscard]] std::expected<void, Error> run(Dispatcher &dispatcher, ShellHooks hooks) override;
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
    [[nodiscard]] std::expected<std::filesystem::path, CommandError>
    take_chosen_file(std::string_view label, std::string_view handle) override;
    void choose_file_path(const WindowCaller &caller, const FileDialogRequest &dialog,
                          FilePathChosen chosen) override;
    [[nodiscard]] CommandResult open_external(const std::string &url) override;
    [[nodiscard]] CommandResult open_outside_window(const OutsideWindowSpec &spec) override;
    [[nodiscard]] std::size_t send_keys(std::string_view label,
                                        std::span<const KeyInput> keys) override;
    [[nodiscard]] std::expected<WindowPlacement, Error>
    window_placement(std::string_view label) const override;
    void capture_window(std::string_view label, ImageCaptured done) override;

    // Runs `body` as an async function in the top frame of the page of `label` (main thread);
    // `done` gets the result as JSON text, or the error. For tests that drive a real page.
    using ScriptDone = std::function<void(std::expected<std::string, Error>)>;
    void run_page_script(std::string_view label, std::string body, ScriptDone done);

    // Signal entry points; they take the window record the signal was connected with.
    gboolean on_delete(AppWindow &window);
    void on_page_process_gone(AppWindow &window, WebKitWebProcessTerminationReason reason);
    void on_destroy(AppWindow &window);
    void on_startup();
    void on_activate();

private:
    struct PendingReply {
        std::uint64_t window_id;
        WebKitURISchemeRequest *request; // a reference of ours
    };

    GtkShell(GtkApplication *app, WebKitWebContext *context, RunKey key, std::string program);

    AppWindow *find(std::string_view label) const;
    AppWindow *find(std::uint64_t id) const;
    AppWindow *find(const WebKitWebView *view) const;
    AppWindow &open_app_window(const WindowConfig &config);
    // Puts the record's view into a new toplevel window, loads its page and keeps the record.
    AppWindow &frame_window(std::unique_ptr<AppWindow> record, const WindowConfig &config);
    // The web context of outside pages: no app scheme, its own stored site data.
    WebKitWebContext *outside_context();
    void deliver_event(AppWindow &window, const std::string &event_text);
    void deliver_event_text(const std::string &event_text, std::optional<std::string_view> target);

    // A bridge message posted to the app scheme by a page: read off the main loop, answered as
    // the request's response.
    void on_bridge_call(WebKitURISchemeRequest *request);
    // A stored image asked for under the app scheme: answered to the app's own pages only.
    void on_image_request(WebKitURISchemeRequest *request);
    // Reads a posted message, or one piece of it (then nothing until its last); on the reader.
    std::expected<std::optional<BridgeRequest>, RefusedMessage>
    read_posted_message(std::uint64_t window_id, const std::optional<MessagePiece> &piece,
                        GInputStream *body);
    std::uint64_t park_reply(AppWindow &window, WebKitURISchemeRequest *request);
    void on_message_read(std::uint64_t reply_id,
                         std::expected<BridgeRequest, RefusedMessage> request);
    void finish_reply(std::uint64_t reply_id, CommandResult result);
    void finish_reply_text(std::uint64_t reply_id, std::string envelope);
    static void release_reply(const PendingReply &pending);
    // A sink that may be called on any thread and finishes the parked reply on the main loop.
    ReplySink reply_sink(std::uint64_t reply_id);

    GtkApplication *m_app;
    WebKitWebContext *m_context;
    WebKitWebContext *m_outside_context = nullptr; // made when the first outside page opens
    RunKey m_key;
    std::string m_program;
    Dispatcher *m_dispatcher = nullptr;
    ShellHooks m_hooks;
    bool m_primary = false; // this process runs the application (not handing over to another)
    bool m_started = false; // the main window exists
    std::optional<Error> m_setup_error;
    std::map<std::string, std::unique_ptr<AppWindow>, std::less<>> m_windows;
    std::uint64_t m_next_window_id = 1;
    std::map<std::uint64_t, PendingReply> m_replies;
    std::uint64_t m_next_reply_id = 1;
    std::optional<WindowService> m_window_service; // made in run(), with the hooks
    MessagePieces m_pieces;                        // touched only by m_reader's tasks
    TaskSequence m_pictures; // turns captured windows into pixels off the main loop
    TaskSequence m_reader;   // reads page messages off the main loop; last, so it stops first
};

} // namespace quillmark::gtk
