// The Shell interface: what the host needs of a window system, implemented by each backend.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command.hpp"
#include "bridge/json.hpp"
#include "bridge/main_thread_queue.hpp"
#include "bridge/served_file.hpp"
#include "platform/file_descriptor.hpp"
#include "shell/window_request.hpp"

namespace quillmark {

class Dispatcher;

enum class CloseDecision { Allow, Prevent };

// Sent (payload null, no source) to a window whose page intercepts its own close, whenever that
// window's close is requested; the page then closes itself or stays (see src/shell/gtk/README.md).
inline constexpr std::string_view close_requested_event = "quillmark://close-requested";

// What app_main registers with the shell before running it.
struct ShellHooks {
    // Runs once on the main thread before any command is answered; its failure is fatal.
    std::function<std::expected<void, Error>()> setup;
    // Every close request of every window; Prevent keeps the window open.
    std::function<CloseDecision(std::string_view label)> close_requested;
    // A second launch of the program handed over to this running instance.
    std::function<void()> second_instance;
    // The outside charting page the `charts` window shows (a build setting).
    std::string charts_url;
    // The stored trade image an address under image_path_prefix names (the rest of the path):
    // served to the application's own pages only, never to an outside page.
    ServedFileOpener open_image;
    // A window has gone (closed, or its page left): the replies of its calls can reach no one.
    // Main thread in the desktop backend, any thread in the browser backend.
    std::function<void(std::string_view label)> window_gone;
};

// Where the application's pages find stored trade images, in both backends the same path of the
// page's own origin (so a drawn image never taints the canvas it is drawn on).
inline constexpr std::string_view image_path_prefix = "/_qm/image/";

// The label of the window that shows the outside charting page.
inline constexpr std::string_view charts_window_label = "charts";

// A window showing an outside page: it gets no bridge and no events, and its navigation stays on
// the origin of `url`.
struct OutsideWindowSpec {
    std::string label;
    std::string url;
    std::string title;
    int width;
    int height;
    int minimum_width;
    int minimum_height;
    bool maximized;
};

// One synthesized key record: a virtual key, or with the unicode flag one UTF-16 code unit given
// as the scan code; key-up records carry the key-up flag.
struct KeyInput {
    static constexpr std::uint32_t key_up = 2;
    static constexpr std::uint32_t unicode = 4;
    std::uint16_t virtual_key;
    std::uint16_t scan_code;
    std::uint32_t flags;
    friend bool operator==(const KeyInput &, const KeyInput &) = default;
};

// 8-bit RGBA pixels, row after row without padding.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// A rectangle in physical screen pixels.
struct ScreenRect {
    int x;
    int y;
    int width;
    int height;
    friend bool operator==(const ScreenRect &, const ScreenRect &) = default;
};

// Where a window's content area lies, and the displays of the screen.
struct WindowPlacement {
    ScreenRect content;
    std::vector<ScreenRect> displays;
};

// The content of a window as pixels, or why it could not be taken; called once on the main thread.
using ImageCaptured = std::function<void(std::expected<RgbaImage, Error>)>;

// The window a shell operation came from. `id` is never reused, so what belongs to one window
// (its chosen files, its close interception) never passes to a later window of the same label.
struct WindowCaller {
    std::uint64_t id;
    std::string label;
};

// A page window to open: the application's index page with `query` (without "?").
struct WindowSpec {
    std::string label;
    std::string query;
    std::optional<std::string> title; // none: the product name
    int width;
    int height;
};

// The path the user chose in a file dialog, none when they cancelled, or why none could be asked.
using FilePathChosen =
    std::function<void(std::expected<std::optional<std::filesystem::path>, CommandError>)>;

// A file a command hands to the browser as a download: its open descriptor (the file may already
// be gone from its folder; the descriptor keeps its bytes), its size and the name to suggest.
struct DownloadOffer {
    FileDescriptor file;
    std::uint64_t size = 0;
    std::string name;
};

// What takes a file the page sends to an upload address: the body piece by piece as it arrives,
// then its end. Dropped without finish() when the body never arrives whole.
class UploadReceiver {
public:
    virtual ~UploadReceiver() = default;
    // The next piece of the body; an error stops the upload and is its answer.
    [[nodiscard]] virtual std::expected<void, CommandError> take(std::string_view piece) = 0;
    // The body has arrived whole: the upload's answer.
    [[nodiscard]] virtual CommandResult finish() = 0;
};

struct UploadOffer {
    std::unique_ptr<UploadReceiver> receiver;
};

// What a backend gives: the event loop and the primitives of its windows. The window operations
// pages ask for are read and answered once for every backend (shell/window_service), in terms
// of these.
class Shell : public MainThreadQueue {
public:
    virtual ~Shell() = default;

    // Creates the configured `main` window, runs `hooks.setup` once before the first command is
    // answered, then runs the event loop on this thread until the process ends. Answers the
    // failure (setup's included) when the shell cannot be built or run.
    [[nodiscard]] virtual std::expected<void, Error> run(Dispatcher &dispatcher,
                                                         ShellHooks hooks) = 0;

    // Sends an event to every page window, or to the one window labelled `target`; `source` is
    // the sending window's label, none for the host. Safe from any thread; events from one
    // thread arrive in the order sent; a failure to deliver is ignored.
    virtual void emit(std::string_view event, const Json &payload,
                      std::optional<std::string_view> target = std::nullopt,
                      std::optional<std::string_view> source = std::nullopt) = 0;

    // Ends the process with `status` once the reply of the command running now has gone out to
    // its caller, waiting a short, bounded time at most. Main thread only; returns at once.
    virtual void quit_after_reply(int status) = 0;

    // The primitives below are main thread only. Those taking a label do nothing when no window
    // has it; callers that must answer "not found" ask has_window first.
    [[nodiscard]] virtual std::vector<std::string> window_labels() const = 0;
    [[nodiscard]] virtual bool has_window(std::string_view label) const = 0;
    // Opens a window while none has `spec.label`; answers what the asking page gets back: null,
    // or what its transport needs to show the window.
    [[nodiscard]] virtual CommandResult open_window(const WindowSpec &spec) = 0;
    // Closes the window now, asking nobody.
    virtual void destroy_window(std::string_view label) = 0;
    virtual void show_window(std::string_view label) = 0;
    virtual void hide_window(std::string_view label) = 0;
    virtual void focus_window(std::string_view label) = 0;
    virtual void unminimize_window(std::string_view label) = 0;
    virtual void maximize_window(std::string_view label) = 0;
    virtual void set_window_title(std::string_view label, const std::string &title) = 0;
    // Whether the page of `caller` handles its own close requests (see close_requested_event).
    virtual void set_intercept_close(const WindowCaller &caller, bool enabled) = 0;
    [[nodiscard]] virtual bool intercepts_close(std::string_view label) const = 0;
    // Asks the user where to save a file or which file to open (`dialog.action`), over the
    // caller's window; `chosen` runs once, on the main thread, possibly later.
    virtual void choose_file_path(const WindowCaller &caller, const FileDialogRequest &dialog,
                                  FilePathChosen chosen) = 0;
    // The path behind a save dialog's one-use handle that the window labelled `label` holds,
    // spending the handle, for a host command that writes the chosen file itself. Unknown, spent
    // or foreign handles answer kind NotFound.
    [[nodiscard]] virtual std::expected<std::filesystem::path, CommandError>
    take_chosen_file(std::string_view, std::string_view) {
        return reject(ErrorCode::NotFound,
                      "The chosen file is no longer available. Choose it again.");
    }
    // Hands `offer` to the browser as a download: answers {url}, an address on this host that
    // gives the file once, to the first request, and only for a while; the bytes go from the file
    // to the browser's download without passing through the page. Where pages save through the
    // save dialog this is refused.
    [[nodiscard]] virtual CommandResult offer_download(DownloadOffer) {
        return reject(ErrorCode::Refused,
                      "Files are saved through the save dialog in the desktop app.");
    }
    // Hands `offer` to the page in a browser as an upload address: answers {url}, an address on
    // this host that takes one body, once, from the page's own window and only for a while; the
    // body goes to the receiver as it arrives and the receiver's answer is the reply. Where pages
    // choose files through the file dialog this is refused.
    [[nodiscard]] virtual CommandResult offer_upload(UploadOffer) {
        return reject(ErrorCode::Refused,
                      "Files are opened through the file dialog in the desktop app.");
    }
    // Opens an address the link policy allows outside the application; answers what the asking
    // page gets back.
    [[nodiscard]] virtual CommandResult open_external(const std::string &url) = 0;

    // What a later launch on the same data folder prints so the trader can reach this running
    // app again: the browser backend's address line (the tab may be closed); nothing where the
    // app's own window is brought forward instead. Safe to call from any thread once `setup` runs.
    [[nodiscard]] virtual std::string launch_note() const { return {}; }

    // Outside pages, key input and capture: only a shell with real windows has them; the others
    // answer that they do not.
    [[nodiscard]] virtual CommandResult open_outside_window(const OutsideWindowSpec &) {
        return reject(ErrorCode::Refused, "Charts opens only in the Quillmark desktop app.");
    }
    // Sends the key records to the window's page in order; answers how many were delivered.
    [[nodiscard]] virtual std::size_t send_keys(std::string_view, std::span<const KeyInput>) {
        return 0;
    }
    [[nodiscard]] virtual std::expected<WindowPlacement, Error>
    window_placement(std::string_view) const {
        return reject(ErrorCode::Refused, "this shell has no screen");
    }
    // Takes the window's content as it is drawn; `done` runs once, on the main thread.
    virtual void capture_window(std::string_view, ImageCaptured done) {
        done(reject(ErrorCode::Refused, "this shell cannot capture windows"));
    }
};

} // namespace quillmark
