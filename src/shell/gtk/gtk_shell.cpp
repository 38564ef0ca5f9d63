// The desktop shell: one GTK window with a WebKit web view per label, under one GtkApplication.
#include "shell/gtk/gtk_shell.hpp"

#include <cassert>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "bridge/reply.hpp"
#include "build_settings.hpp"
#include "platform/data_dir.hpp"
#include "platform/process_exit.hpp"
#include "shell/assets.hpp"
#include "shell/desktop_shell.hpp"
#include "shell/gtk/app_scheme.hpp"
#include "shell/gtk/glib_handles.hpp"
#include "shell/gtk/instance_id.hpp"
#include "shell/gtk/key_input.hpp"
#include "shell/gtk/navigation_guard.hpp"
#include "shell/gtk/page_downloads.hpp"
#include "shell/gtk/session_bus.hpp"

namespace quillmark::gtk {
namespace {

constexpr std::string_view main_label = "main";
constexpr int main_width = 1000;
constexpr int main_height = 800;
constexpr std::pair<int, int> main_minimum_size{480, 600};
// A page whose process dies again this soon after being reloaded is left blank rather than
// reloaded in a loop.
constexpr gint64 page_reload_interval_us = 10 * G_USEC_PER_SEC;
// How long the main loop keeps running after a quitting command's reply was handed to WebKit,
// which sends it on to the page from there.
constexpr guint quit_reply_grace_ms = 250;

#ifdef NDEBUG
constexpr bool developer_build = false;
#else
constexpr bool developer_build = true;
#endif

std::string encode_or_error(const Json &value) {
    auto text = dump_compact(value);
    if (text)
        return *text;
    auto fallback = dump_compact(Json{{"ok", false}, {"error", "the reply could not be encoded"}});
    return fallback ? *fallback : std::string("null");
}

std::string event_text(std::string_view event, const Json &payload,
                       std::optional<std::string_view> source) {
    Json message{{"event", event}, {"payload", payload}, {"source", nullptr}};
    if (source)
        message["source"] = *source;
    return encode_or_error(message);
}

std::string key_script(const RunKey &key) {
    return "Object.defineProperty(window, \"__quillmarkRunKey\", {value: \"" + key.text() + "\"});";
}

GtkWindow *gtk_window_of(const AppWindow &window) { return GTK_WINDOW(window.window); }

gboolean on_delete_signal(GtkWidget *, GdkEvent *, gpointer data) {
    auto *window = static_cast<AppWindow *>(data);
    return window->shell->on_delete(*window);
}

void on_process_gone_signal(WebKitWebView *, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
    auto *window = static_cast<AppWindow *>(data);
    window->shell->on_page_process_gone(*window, reason);
}

void on_destroy_signal(GtkWidget *, gpointer data) {
    auto *window = static_cast<AppWindow *>(data);
    window->shell->on_destroy(*window);
}

void run_posted(gpointer data) { (*static_cast<std::function<void()> *>(data))(); }

// A drawn surface as an ARGB32 image surface of our own reference: the same surface when it is one,
// else a copy painted from it (on the main loop, where the window system's surfaces live).
cairo_surface_t *image_surface_of(cairo_surface_t *drawn) {
    if (cairo_surface_get_type(drawn) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(drawn) == CAIRO_FORMAT_ARGB32) {
        return cairo_surface_reference(drawn);
    }
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_t *measure = cairo_create(drawn);
    cairo_clip_extents(measure, &x1, &y1, &x2, &y2);
    cairo_destroy(measure);
    cairo_surface_t *copy = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(x2 - x1), static_cast<int>(y2 - y1));
    cairo_t *paint = cairo_create(copy);
    cairo_set_source_surface(paint, drawn, -x1, -y1);
    cairo_paint(paint);
    cairo_destroy(paint);
    return copy;
}

// Every window gets the app's icon: the icon theme's (the installed SVG and PNG sizes) once the
// app is installed, else the logo the page bundle carries, so a build run in place shows it too.
void set_default_window_icon(const std::string &app_id) {
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), app_id.c_str())) {
        gtk_window_set_default_icon_name(app_id.c_str());
        return;
    }
    const Asset *logo = find_asset("assets/app-logo.png");
    if (!logo)
        return;
    const std::string png = gunzip(logo->gzip);
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    const bool written = gdk_pixbuf_loader_write(
        loader, reinterpret_cast<const guchar *>(png.data()), png.size(), nullptr);
    // Closed whether or not the write took: a loader is finished only by its close.
    if (gdk_pixbuf_loader_close(loader, nullptr) && written)
        gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
    g_object_unref(loader);
}

// The pixels of an ARGB32 image surface as 8-bit RGBA, alpha no longer multiplied in. Touches only
// that surface, so it may run off the main loop.
std::expected<RgbaImage, Error> rgba_of(cairo_surface_t *surface) {
    cairo_surface_flush(surface);
    RgbaImage image;
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    if (!data || image.width <= 0 || image.height <= 0)
        return reject(ErrorCode::Failed, "the page drew nothing");
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    std::uint8_t *out = image.pixels.data();
    for (int y = 0; y < image.height; ++y) {
        const auto *row =
            reinterpret_cast<const std::uint32_t *>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t argb = row[x];
            const std::uint32_t a = argb >> 24;
            auto straight = [a](std::uint32_t c) {
                return static_cast<std::uint8_t>(a == 0 ? 0 : a == 255 ? c : (c * 255 + a / 2) / a);
            };
            *out++ = straight((argb >> 16) & 0xff);
            *out++ = straight((argb >> 8) & 0xff);
            *out++ = straight(argb & 0xff);
            *out++ = static_cast<std::uint8_t>(a);
        }
    }
    return image;
}

} // namespace

std::expected<std::unique_ptr<GtkShell>, Error> GtkShell::create(int &argc, char **&argv) {
    // Handing a second launch over to the running instance needs a session bus both reach.
    // Without one, every launch runs on its own at once, instead of each GLib, GTK and WebKit
    // connection first waiting for dbus-launch to start a bus nobody else would share.
    const bool single_instance = session_bus_reachable_without_autolaunch(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"));
    if (!single_instance)
        stop_session_bus_autolaunch();
    // A launch for another data folder must not be handed to this folder's host.
    const auto data_dir = resolve_app_data_dir();
    const char *home = std::getenv("HOME");
    const std::string app_id = instance_app_id(
        build::app_id, data_dir ? std::optional(*data_dir) : std::nullopt,
        home && home[0] == '/' ? std::optional<std::filesystem::path>(home) : std::nullopt);
    if (!g_application_id_is_valid(app_id.c_str())) {
        return reject(ErrorCode::InvalidArgs, "the application id " + app_id + " is not valid");
    }
    // The windows' class is the build's application id, which names the installed desktop entry
    // (StartupWMClass), so the desktop groups the windows under that entry and its icon whichever
    // data folder this launch serves.
    const std::string entry_id(build::app_id);
    g_set_prgname(entry_id.c_str());
    if (!gtk_init_check(&argc, &argv)) {
        return reject(ErrorCode::Unreachable, "no display is available; run with --browser");
    }
    gdk_set_program_class(entry_id.c_str());
    set_default_window_icon(entry_id);
    QUILLMARK_TRY(key, RunKey::generate());
    GtkApplication *app = gtk_application_new(
        app_id.c_str(), single_instance ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE);
    WebKitWebContext *context = webkit_web_context_new();
    save_downloads_where_the_user_chooses(context);
    std::string program = argc > 0 && argv[0] ? argv[0] : "quillmark";
    return std::unique_ptr<GtkShell>(new GtkShell(app, context, std::move(key), program));
}

GtkShell::GtkShell(GtkApplication *app, WebKitWebContext *context, RunKey key, std::string program)
    : m_app(app), m_context(context), m_key(std::move(key)), m_program(std::move(program)) {
    register_app_scheme(
        m_context, [this](WebKitURISchemeRequest *request) { on_bridge_call(request); },
        [this](WebKitURISchemeRequest *request) { on_image_request(request); });
}

GtkShell::~GtkShell() {
    for (auto &[id, pending] : m_replies)
        release_reply(pending);
    if (m_outside_context)
        g_object_unref(m_outside_context);
    g_object_unref(m_context);
    g_object_unref(m_app);
}

std::expected<void, Error> GtkShell::run(Dispatcher &dispatcher, ShellHooks hooks) {
    m_dispatcher = &dispatcher;
    m_hooks = std::move(hooks);
    m_window_service.emplace(*this, m_hooks.close_requested, m_hooks.charts_url);
    g_signal_connect_swapped(m_app, "startup",
                             G_CALLBACK(+[](GtkShell *shell) { shell->on_startup(); }), this);
    g_signal_connect_swapped(m_app, "activate",
                             G_CALLBACK(+[](GtkShell *shell) { shell->on_activate(); }), this);
    // Our own options (--browser, --port) are not the application's to parse.
    char *arguments[] = {m_program.data(), nullptr};
    int status = g_application_run(G_APPLICATION(m_app), 1, arguments);
    if (m_setup_error)
        return std::unexpected(*m_setup_error);
    // Without a local start-up, this launch handed itself over to the running instance: that is
    // this process's whole job done.
    if (!m_primary && status == 0)
        end_process(0);
    return reject(ErrorCode::Failed,
                  "the desktop application stopped with status " + std::to_string(status));
}

void GtkShell::on_startup() {
    m_primary = true;
    // The process ends only through quitting or the watchdog, never by running out of windows.
    g_application_hold(G_APPLICATION(m_app));
    if (auto ready = m_hooks.setup(); !ready) {
        m_setup_error = std::move(ready.error());
        g_application_quit(G_APPLICATION(m_app));
    }
}

void GtkShell::on_activate() {
    if (m_setup_error)
        return;
    if (m_started) {
        m_hooks.second_instance();
        return;
    }
    m_started = true;
    AppWindow &main = open_app_window(WindowConfig{
        .label = std::string(main_label),
        .uri = app_page_uri(""),
        .title = std::string(build::product_name),
        .width = main_width,
        .height = main_height,
        .minimum_size = main_minimum_size,
    });
    gtk_window_present(gtk_window_of(main));
}

AppWindow &GtkShell::open_app_window(const WindowConfig &config) {
    assert(!find(config.label) && "window labels are unique");
    auto record = std::make_unique<AppWindow>();
    AppWindow &window = *record;
    window.shell = this;
    window.id = m_next_window_id++;
    window.label = config.label;
    window.uri = config.uri;

    window.content = webkit_user_content_manager_new();
    std::string key = key_script(m_key);
    std::string allowed = std::string(app_origin) + "/*";
    const char *allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript *script =
        webkit_user_script_new(key.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(window.content, script);
    webkit_user_script_unref(script);

    window.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context,
                                               "user-content-manager", window.content, nullptr));
    g_object_unref(window.content); // the view keeps it
    WebKitSettings *settings = webkit_web_view_get_settings(window.view);
    webkit_settings_set_enable_developer_extras(settings, developer_build);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(
        settings, std::getenv("QUILLMARK_WEB_CONSOLE") != nullptr);
    guard_app_view(window.view);
    return frame_window(std::move(record), config);
}

AppWindow &GtkShell::frame_window(std::unique_ptr<AppWindow> record, const WindowConfig &config) {
    AppWindow &window = *record;
    g_signal_connect(window.view, "web-process-terminated", G_CALLBACK(on_process_gone_signal),
                     &window);
    window.window = gtk_application_window_new(m_app);
    gtk_window_set_title(gtk_window_of(window), config.title.c_str());
    gtk_window_set_default_size(gtk_window_of(window), config.width, config.height);
    if (config.minimum_size) {
        GdkGeometry geometry{};
        geometry.min_width = config.minimum_size->first;
        geometry.min_height = config.minimum_size->second;
        gtk_window_set_geometry_hints(gtk_window_of(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(window.window), GTK_WIDGET(window.view));
    g_signal_connect(window.window, "delete-event", G_CALLBACK(on_delete_signal), &window);
    g_signal_connect(window.window, "destroy", G_CALLBACK(on_destroy_signal), &window);

    webkit_web_view_load_uri(window.view, config.uri.c_str());
    gtk_widget_show_all(window.window);
    m_windows.emplace(window.label, std::move(record));
    return window;
}

AppWindow *GtkShell::find(std::string_view label) const {
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.get();
}

AppWindow *GtkShell::find(std::uint64_t id) const {
    for (const auto &[label, window] : m_windows) {
        if (window->id == id)
            return window.get();
    }
    return nullptr;
}

gboolean GtkShell::on_delete(AppWindow &window) {
    // The service destroys the window itself when it may close.
    m_window_service->request_close(window.label);
    return TRUE;
}

AppWindow *GtkShell::find(const WebKitWebView *view) const {
    for (const auto &[label, window] : m_windows) {
        if (window->view == view)
            return window.get();
    }
    return nullptr;
}

void GtkShell::on_destroy(AppWindow &window) {
    g_signal_handlers_disconnect_by_data(window.view, &window);
    std::erase_if(m_replies, [&window](auto &item) {
        if (item.second.window_id != window.id)
            return false;
        release_reply(item.second);
        return true;
    });
    m_window_service->window_gone(window.id);
    if (m_hooks.window_gone)
        m_hooks.window_gone(window.label);
    m_reader.submit([this, id = window.id](std::stop_token) { m_pieces.forget_window(id); });
    m_windows.erase(window.label); // destroys `window`
}

void GtkShell::on_page_process_gone(AppWindow &window, WebKitWebProcessTerminationReason reason) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    // The page boots again from what is on disk, instead of leaving a blank window whose quit
    // could only end by the watchdog.
    gint64 now = g_get_monotonic_time();
    if (window.last_reload_us != 0 && now - window.last_reload_us < page_reload_interval_us)
        return;
    window.last_reload_us = now;
    webkit_web_view_load_uri(window.view, window.uri.c_str());
}

void GtkShell::post_to_main(std::function<void()> task) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            run_posted(data);
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
}

void GtkShell::quit_after_reply(int status) {
    // The reply is posted at default priority once the command returns; a low-priority task
    // runs only after it.
    auto *exit_status = new int(status);
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) -> gboolean {
            g_timeout_add(
                quit_reply_grace_ms,
                [](gpointer status) -> gboolean { end_process(*static_cast<int *>(status)); },
                data);
            return G_SOURCE_REMOVE;
        },
        exit_status, nullptr);
}

void GtkShell::emit(std::string_view event, const Json &payload,
                    std::optional<std::string_view> target,
                    std::optional<std::string_view> source) {
    std::string text = event_text(event, payload, source);
    // On the main loop at once, so an event leaves before the reply of the call that sent it.
    if (g_main_context_is_owner(g_main_context_default())) {
        deliver_event_text(text, target);
        return;
    }
    std::optional<std::string> owned_target;
    if (target)
        owned_target = std::string(*target);
    post_to_main([this, text = std::move(text), owned_target = std::move(owned_target)] {
        deliver_event_text(text, owned_target);
    });
}

void GtkShell::deliver_event_text(const std::string &event_text,
                                  std::optional<std::string_view> target) {
    if (target) {
        if (AppWindow *window = find(*target))
            deliver_event(*window, event_text);
        return;
    }
    for (auto &[label, window] : m_windows)
        deliver_event(*window, event_text);
}

void GtkShell::deliver_event(AppWindow &window, const std::string &event_text) {
    // Only the app's own pages get events; a page elsewhere would be a stranger.
    const char *uri = webkit_web_view_get_uri(window.view);
    if (!uri || !is_app_uri(uri))
        return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "text", g_variant_new_string(event_text.c_str()));
    constexpr const char *body = "const deliver = window.__quillmarkDeliverEvent;"
                                 "if (typeof deliver === 'function') deliver(text);";
    webkit_web_view_call_async_javascript_function(window.view, body, -1,
                                                   g_variant_dict_end(&arguments), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
}

std::vector<std::string> GtkShell::window_labels() const {
    std::vector<std::string> labels;
    for (const auto &[label, window] : m_windows)
        labels.push_back(label);
    return labels;
}

bool GtkShell::has_window(std::string_view label) const { return find(label) != nullptr; }

CommandResult GtkShell::open_window(const WindowSpec &spec) {
    AppWindow &window = open_app_window(WindowConfig{
        .label = spec.label,
        .uri = app_page_uri(spec.query),
        .title = spec.title.value_or(std::string(build::product_name)),
        .width = spec.width,
        .height = spec.height,
        .minimum_size = std::nullopt,
    });
    gtk_window_present(gtk_window_of(window));
    return Json(nullptr);
}

void GtkShell::destroy_window(std::string_view label) {
    if (AppWindow *window = find(label))
        gtk_widget_destroy(window->window);
}

void GtkShell::show_window(std::string_view label) {
    if (AppWindow *window = find(label))
        gtk_widget_show(window->window);
}

void GtkShell::hide_window(std::string_view label) {
    if (AppWindow *window = find(label))
        gtk_widget_hide(window->window);
}

void GtkShell::focus_window(std::string_view label) {
    if (AppWindow *window = find(label))
        gtk_window_present(gtk_window_of(*window));
}

void GtkShell::unminimize_window(std::string_view label) {
    if (AppWindow *window = find(label))
        gtk_window_deiconify(gtk_window_of(*window));
}

void GtkShell::maximize_window(std::string_view label) {
    if (AppWindow *window = find(label))
        gtk_window_maximize(gtk_window_of(*window));
}

void GtkShell::set_window_title(std::string_view label, const std::string &title) {
    if (AppWindow *window = find(label))
        gtk_window_set_title(gtk_window_of(*window), title.c_str());
}

void GtkShell::set_intercept_close(const WindowCaller &caller, bool enabled) {
    if (AppWindow *window = find(caller.id))
        window->intercept_close = enabled;
}

bool GtkShell::intercepts_close(std::string_view label) const {
    AppWindow *window = find(label);
    return window && window->intercept_close;
}

std::expected<std::filesystem::path, CommandError>
GtkShell::take_chosen_file(std::string_view label, std::string_view handle) {
    AppWindow *window = find(label);
    if (!window || !m_window_service)
        return Shell::take_chosen_file(label, handle);
    return m_window_service->take_chosen_file(window->id, handle);
}

CommandResult GtkShell::open_external(const std::string &url) {
    GError *raw = nullptr;
    // One argument to the desktop's launcher; no shell ever sees the address.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
        GErrorPtr error(raw);
        return reject(ErrorCode::Io,
                      "could not open the address: " + error_text(error, "no handler"));
    }
    return Json(nullptr);
}

WebKitWebContext *GtkShell::outside_context() {
    if (m_outside_context)
        return m_outside_context;
    // The site's sign-in and settings are kept beside the app's data, apart from its pages.
    WebKitWebsiteDataManager *manager = nullptr;
    if (auto folder = resolve_app_data_dir()) {
        const std::string data = (*folder / "charts-site" / "data").string();
        const std::string cache = (*folder / "charts-site" / "cache").string();
        manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                  "base-cache-directory", cache.c_str(), nullptr);
    } else {
        manager = webkit_website_data_manager_new_ephemeral();
    }
    m_outside_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager); // the context keeps it
    return m_outside_context;
}

CommandResult GtkShell::open_outside_window(const OutsideWindowSpec &spec) {
    auto record = std::make_unique<AppWindow>();
    AppWindow &window = *record;
    window.shell = this;
    window.id = m_next_window_id++;
    window.label = spec.label;
    window.uri = spec.url;
    window.outside_home = spec.url;
    // A content manager of its own, without the run key: the page is a stranger to the bridge.
    window.content = webkit_user_content_manager_new();
    window.view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", outside_context(),
                                     "user-content-manager", window.content, nullptr));
    g_object_unref(window.content); // the view keeps it
    WebKitSettings *settings = webkit_web_view_get_settings(window.view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    guard_outside_view(window.view, &window.outside_home);
    AppWindow &framed = frame_window(
        std::move(record),
        WindowConfig{.label = spec.label,
                     .uri = spec.url,
                     .title = spec.title,
                     .width = spec.width,
                     .height = spec.height,
                     .minimum_size = std::pair{spec.minimum_width, spec.minimum_height}});
    if (spec.maximized)
        gtk_window_maximize(gtk_window_of(framed));
    gtk_window_present(gtk_window_of(framed));
    return Json(nullptr);
}

std::size_t GtkShell::send_keys(std::string_view label, std::span<const KeyInput> keys) {
    AppWindow *window = find(label);
    return window ? type_keys(GTK_WIDGET(window->view), keys) : 0;
}

std::expected<WindowPlacement, Error> GtkShell::window_placement(std::string_view label) const {
    AppWindow *window = find(label);
    GtkWidget *view = window ? GTK_WIDGET(window->view) : nullptr;
    GdkWindow *drawn = view ? gtk_widget_get_window(view) : nullptr;
    if (!drawn)
        return reject(ErrorCode::NotFound, "the window is not shown");
    const int scale = gtk_widget_get_scale_factor(view);
    WindowPlacement placement{};
    int x = 0;
    int y = 0;
    gdk_window_get_origin(drawn, &x, &y);
    GtkAllocation area;
    gtk_widget_get_allocation(view, &area);
    placement.content = {(x + area.x) * scale, (y + area.y) * scale, area.width * scale,
                         area.height * scale};
    GdkDisplay *display = gtk_widget_get_display(view);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor *monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        const int factor = gdk_monitor_get_scale_factor(monitor);
        placement.displays.push_back({geometry.x * factor, geometry.y * factor,
                                      geometry.width * factor, geometry.height * factor});
    }
    return placement;
}

void GtkShell::capture_window(std::string_view label, ImageCaptured done) {
    AppWindow *window = find(label);
    if (!window) {
        done(reject(ErrorCode::NotFound, "window " + std::string(label) + " not found"));
        return;
    }
    struct Snapshot {
        GtkShell *shell;
        ImageCaptured done;
    };
    auto on_snapshot = +[](GObject *view, GAsyncResult *result, gpointer data) {
        std::unique_ptr<Snapshot> snapshot(static_cast<Snapshot *>(data));
        GError *raw = nullptr;
        cairo_surface_t *drawn =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &raw);
        GErrorPtr error(raw);
        if (!drawn) {
            snapshot->done(
                reject(ErrorCode::Failed, error_text(error, "the page could not be drawn")));
            return;
        }
        cairo_surface_t *surface = image_surface_of(drawn);
        cairo_surface_destroy(drawn);
        // Turning a window's worth of pixels around takes long enough to be felt: it is done off
        // the main loop, which gets the answer back.
        GtkShell *shell = snapshot->shell;
        shell->m_pictures.submit(
            [shell, surface, done = std::move(snapshot->done)](std::stop_token) mutable {
                auto pixels = rgba_of(surface);
                cairo_surface_destroy(surface);
                shell->post_to_main([done = std::move(done), pixels = std::move(pixels)]() mutable {
                    done(std::move(pixels));
                });
            });
    };
    webkit_web_view_get_snapshot(window->view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot,
                                 new Snapshot{this, std::move(done)});
}

void GtkShell::on_image_request(WebKitURISchemeRequest *request) {
    // Only a window of the app's own pages gets stored images; an outside page (the charts
    // window) lives in a context without this scheme, and is refused here all the same.
    const AppWindow *window = find(webkit_uri_scheme_request_get_web_view(request));
    if (!window || !window->outside_home.empty() || !m_hooks.open_image) {
        finish_refused(request, "Images are shown only on Quillmark's own pages.");
        return;
    }
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    auto image = m_hooks.open_image(path.substr(image_path_prefix.size()));
    if (!image) {
        if (image.error().code == ErrorCode::NotFound)
            finish_not_found(request);
        else
            finish_refused(request, image.error().message);
        return;
    }
    finish_with_file(request, std::move(*image));
}

void GtkShell::on_bridge_call(WebKitURISchemeRequest *request) {
    // Only the app's own pages may call; their run key is checked when the message is read.
    AppWindow *window = find(webkit_uri_scheme_request_get_web_view(request));
    const char *uri = window ? webkit_web_view_get_uri(window->view) : nullptr;
    // WebKit resolves a Blob-backed body here, in a process that keeps no blobs, and crashes in
    // doing so: the app's pages post text and plain bytes only.
    GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
    if (!uri || !is_app_uri(uri) || !body) {
        finish_not_found(request);
        return;
    }
    std::string_view address = webkit_uri_scheme_request_get_uri(request);
    auto query_start = address.find('?');
    auto piece =
        read_piece_query(query_start == std::string_view::npos ? std::string_view()
                                                               : address.substr(query_start + 1));
    std::uint64_t reply_id = park_reply(*window, request);
    if (!piece) {
        finish_reply(reply_id, std::unexpected(piece.error()));
        return;
    }
    // A message can carry a whole saved document: it is read on the reader's thread, in arrival
    // order, and comes back to the main loop as a request, so the UI never waits on parsing.
    m_reader.submit(
        [this, reply_id, window_id = window->id, piece = std::move(*piece),
         body = std::shared_ptr<GInputStream>(body.release(), GObjectUnref{})](std::stop_token) {
            auto read = read_posted_message(window_id, piece, body.get());
            post_to_main([this, reply_id, read = std::move(read)]() mutable {
                if (!read)
                    on_message_read(reply_id, std::unexpected(std::move(read.error())));
                else if (!*read)
                    finish_reply(reply_id, Json(nullptr)); // a piece kept for the rest
                else
                    on_message_read(reply_id, std::move(**read));
            });
        });
}

std::expected<std::optional<BridgeRequest>, RefusedMessage>
GtkShell::read_posted_message(std::uint64_t window_id, const std::optional<MessagePiece> &piece,
                              GInputStream *body) {
    auto text = read_whole_stream(body);
    if (!text)
        return std::unexpected(RefusedMessage{Refusal::Malformed, text.error().message});
    if (piece) {
        auto joined = m_pieces.add(window_id, *piece, *text);
        if (!joined)
            return std::unexpected(RefusedMessage{Refusal::Malformed, joined.error().message});
        if (!*joined)
            return std::nullopt;
        *text = std::move(**joined);
    }
    return read_posted_text(*text, m_key);
}

void GtkShell::on_message_read(std::uint64_t reply_id,
                               std::expected<BridgeRequest, RefusedMessage> request) {
    auto parked = m_replies.find(reply_id);
    if (parked == m_replies.end())
        return; // the window went away; its replies went with it
    if (!request && request.error().refusal == Refusal::Unkeyed) {
        // Not the app's own top frame: the load fails and tells the sender nothing more.
        PendingReply pending = parked->second;
        m_replies.erase(parked);
        finish_not_found(pending.request);
        release_reply(pending);
        return;
    }
    if (!request) {
        finish_reply(reply_id, reject(ErrorCode::InvalidArgs, request.error().reason));
        return;
    }
    AppWindow *window = find(parked->second.window_id);
    assert(window && "a parked reply's window is open: closing a window drops its replies");
    if (auto *invoke = std::get_if<InvokeRequest>(&*request)) {
        m_dispatcher->dispatch(invoke->command, std::move(invoke->args), window->label,
                               reply_sink(reply_id));
        return;
    }
    // The operation may close the calling window: only copies of its id and label go in.
    m_window_service->answer(
        WindowCaller{window->id, window->label}, std::get<ShellRequest>(*request).message,
        [this, reply_id](CommandResult result) { finish_reply(reply_id, std::move(result)); });
}

void GtkShell::choose_file_path(const WindowCaller &caller, const FileDialogRequest &request,
                                FilePathChosen chosen) {
    AppWindow *parent = find(caller.id);
    const bool save = request.action == FileDialogAction::Save;
    const char *fallback_title = save ? "Save" : "Open";
    GtkFileChooserNative *dialog = gtk_file_chooser_native_new(
        request.title.empty() ? fallback_title : request.title.c_str(),
        parent ? gtk_window_of(*parent) : nullptr,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, save ? TRUE : FALSE);
    if (!request.suggested_name.empty()) {
        gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
    }
    for (const FileFilter &wanted : request.filters) {
        GtkFileFilter *filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, wanted.name.c_str());
        for (const std::string &extension : wanted.extensions) {
            gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter); // takes the floating reference
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);

    auto on_response = +[](GtkNativeDialog *native, gint response, gpointer data) {
        std::unique_ptr<FilePathChosen> waiting(static_cast<FilePathChosen *>(data));
        GObjectPtr<GtkNativeDialog> owned(native);
        std::optional<std::filesystem::path> path; // none: the user cancelled
        if (response == GTK_RESPONSE_ACCEPT) {
            GCharsPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native)));
            if (name)
                path = name.get();
        }
        (*waiting)(std::move(path));
    };
    g_signal_connect(dialog, "response", G_CALLBACK(on_response),
                     new FilePathChosen(std::move(chosen)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

std::uint64_t GtkShell::park_reply(AppWindow &window, WebKitURISchemeRequest *request) {
    std::uint64_t id = m_next_reply_id++;
    m_replies.emplace(id,
                      PendingReply{window.id, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))});
    return id;
}

void GtkShell::finish_reply(std::uint64_t reply_id, CommandResult result) {
    finish_reply_text(reply_id, reply_envelope(std::move(result)));
}

void GtkShell::finish_reply_text(std::uint64_t reply_id, std::string text) {
    auto found = m_replies.find(reply_id);
    if (found == m_replies.end())
        return; // the window went away; its replies went with it
    PendingReply pending = found->second;
    m_replies.erase(found);
    // Once WebKit has read it all, the text's room serves the next large reply.
    const std::string_view content_type = reply_content_type(text);
    finish_with_body(pending.request, std::move(text), content_type, return_reply_text);
    release_reply(pending);
}

void GtkShell::release_reply(const PendingReply &pending) { g_object_unref(pending.request); }

ReplySink GtkShell::reply_sink(std::uint64_t reply_id) {
    // Only the id and the finished text travel to the main loop, which only hands it to WebKit;
    // every WebKit object stays there.
    return [this, reply_id](CommandResult result) {
        post_to_main([this, reply_id, text = reply_envelope(std::move(result))]() mutable {
            finish_reply_text(reply_id, std::move(text));
        });
    };
}

void GtkShell::run_page_script(std::string_view label, std::string body, ScriptDone done) {
    AppWindow *window = find(label);
    if (!window) {
        done(reject(ErrorCode::NotFound, "window " + std::string(label) + " not found"));
        return;
    }
    auto on_finished = +[](GObject *view, GAsyncResult *result, gpointer data) {
        std::unique_ptr<ScriptDone> finished(static_cast<ScriptDone *>(data));
        GError *raw = nullptr;
        GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &raw));
        GErrorPtr error(raw);
        if (!value) {
            (*finished)(reject(ErrorCode::Failed, error_text(error, "the script failed")));
            return;
        }
        GCharsPtr json(jsc_value_to_json(value.get(), 0));
        (*finished)(std::string(json ? json.get() : "null"));
    };
    webkit_web_view_call_async_javascript_function(window->view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, on_finished,
                                                   new ScriptDone(std::move(done)));
}

} // namespace quillmark::gtk

namespace quillmark {

std::expected<std::unique_ptr<Shell>, Error> make_desktop_shell(int &argc, char **&argv) {
    QUILLMARK_TRY(shell, gtk::GtkShell::create(argc, argv));
    return std::unique_ptr<Shell>(std::move(shell));
}

} // namespace quillmark
