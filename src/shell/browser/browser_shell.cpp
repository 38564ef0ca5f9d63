// The browser backend: the application served on loopback HTTP, each browser page a window.
// Commands and window operations arrive as authenticated JSON POSTs, events leave as a
// server-sent-event stream per page; everything that touches the application runs on the
// main loop, in arrival order.
#include "shell/browser/browser_shell.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "bridge/bytes_request.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/reply.hpp"
#include "platform/process_exit.hpp"
#include "shell/assets.hpp"
#include "shell/browser/connection_gate.hpp"
#include "shell/browser/download_offers.hpp"
#include "shell/browser/main_loop.hpp"
#include "shell/browser/page_hub.hpp"
#include "shell/browser/request_checks.hpp"
#include "shell/content_policy.hpp"
#include "shell/random_token.hpp"
#include "shell/window_service.hpp"

namespace quillmark {
namespace {

using httplib::Request;
using httplib::Response;

constexpr const char *token_header = "X-Quillmark-Token";
constexpr const char *page_header = "X-Quillmark-Page";
constexpr auto stream_heartbeat = std::chrono::seconds(10);
constexpr auto housekeeping_period = std::chrono::seconds(1);
// How long replies already answered may take to go out when the host stops.
constexpr auto reply_grace = std::chrono::seconds(2);

// Answers `file`'s `size` bytes as the body, read with pread a megabyte at a time as the socket
// takes them: the host never holds the file whole.
void send_file(Response &res, FileDescriptor file, std::uint64_t size, const std::string &mime) {
    constexpr std::size_t piece = std::size_t{1} << 20;
    struct Served {
        FileDescriptor file;
        std::size_t capacity;
        // Never zero-filled: pread writes every byte that is sent.
        std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(capacity);
    };
    auto served = std::make_shared<Served>(Served{
        std::move(file), static_cast<std::size_t>(std::min<std::uint64_t>(size, piece)) + 1});
    res.set_content_provider(
        size, mime, [served](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
            const std::size_t wanted = std::min(length, served->capacity);
            ssize_t got = -1;
            do {
                got = ::pread(served->file.get(), served->buffer.get(), wanted,
                              static_cast<off_t>(offset));
            } while (got < 0 && errno == EINTR);
            // A file that ends early or cannot be read ends the reply, short of its length.
            return got > 0 && sink.write(served->buffer.get(), static_cast<std::size_t>(got));
        });
}

// A command request's body, read into one buffer as long as the request says (the gate already
// held that length within its limit): a backup file of some hundred megabytes is neither moved
// as it grows nor copied again on its way to the command. It comes straight from the socket
// (GatedServer::read_body_piece), never inflated (the screening refuses a compressed body). None
// when the body ends before its length: a request cut short runs nothing.
std::optional<std::vector<std::uint8_t>> read_body(const Request &req) {
    const std::uint64_t length = req.has_header("Content-Length")
                                     ? req.get_header_value<std::uint64_t>("Content-Length")
                                     : 0;
    std::vector<std::uint8_t> body;
    body.reserve(length);
    // A body of megabytes in pages of 2 MiB where the system allows: taking in a backup file
    // otherwise costs tens of thousands of page faults, most of the time it takes.
    constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
    const auto first =
        (reinterpret_cast<std::uintptr_t>(body.data()) + huge_page - 1) & ~(huge_page - 1);
    const auto last =
        (reinterpret_cast<std::uintptr_t>(body.data()) + body.capacity()) & ~(huge_page - 1);
    if (last > first)
        (void)::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    // Grown a piece at a time: each piece is zeroed by the vector and filled from the socket
    // while it is still in the cache.
    constexpr std::size_t piece = std::size_t{256} << 10;
    while (body.size() < length) {
        const std::size_t at = body.size();
        body.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, at + piece)));
        const std::size_t got = GatedServer::read_body_piece(
            std::span(reinterpret_cast<char *>(body.data()) + at, body.size() - at));
        if (got == 0)
            return std::nullopt;
        body.resize(at + got);
    }
    return body;
}

void answer_text(Response &res, int status, std::string_view text) {
    res.status = status;
    res.set_content(std::string(text), "text/plain; charset=utf-8");
}

// A request refused before it reached a command: its text, with the status the page's transport
// reads the error's kind back from.
void answer_error(Response &res, const Error &error) {
    switch (error.code) {
    case ErrorCode::InvalidArgs:
    case ErrorCode::Damaged:
        return answer_text(res, 400, error.message);
    case ErrorCode::Refused:
        return answer_text(res, 403, error.message);
    case ErrorCode::Conflict:
    case ErrorCode::Busy:
        return answer_text(res, 409, error.message);
    case ErrorCode::NotFound:
        return answer_text(res, 410, error.message);
    default:
        return answer_text(res, 500, error.message);
    }
}

void answer_json(Response &res, const Json &value) {
    auto text = dump_compact(value);
    if (!text) {
        answer_text(res, 500, "the reply could not be encoded: " + text.error().message);
        return;
    }
    res.set_content(std::move(*text), "application/json; charset=utf-8");
}

// The envelope the page's transport unpacks (a bytes reply marked as such by its content type);
// a raw reply's text arrives without a copy. The
// text is moved into the body: set_content takes only a const reference and would copy it, tens
// of megabytes for a year of candles. Not a content provider: the server stops writing those the
// moment it is stopped, which would cut off the reply of a command that quits.
void answer_result(Response &res, CommandResult result) {
    res.body = reply_envelope(std::move(result));
    constexpr const char *content_type = "Content-Type";
    auto [first, last] = res.headers.equal_range(content_type);
    res.headers.erase(first, last);
    res.set_header(content_type, std::string(reply_content_type(res.body)));
}

// An optional member: absent and null read as none; any other type than `expected` is refused
// (kind InvalidArgs).
std::expected<std::optional<Json>, Error> member(const Json &object, const char *name,
                                                 Json::value_t expected) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return std::optional<Json>{};
    if (it->type() != expected)
        return reject(ErrorCode::InvalidArgs, std::string("`") + name + "` has the wrong type");
    return std::optional<Json>{*it};
}

std::expected<std::string, Error> required_text(const Json &object, const char *name) {
    QUILLMARK_TRY(value, member(object, name, Json::value_t::string));
    if (!value)
        return reject(ErrorCode::InvalidArgs, std::string("`") + name + "` is missing");
    return value->get<std::string>();
}

// Characters of the page's query that stay as they are in the new window's address; everything
// else (spaces, "#", quotes, non-ASCII) is percent-encoded so it cannot end the query.
std::string encode_query(std::string_view query) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : query) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::string_view("-._~!$&'()*+,;=:@/?%").find(static_cast<char>(c)) !=
                         std::string_view::npos;
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

bool accepts_gzip(const Request &req) {
    return req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
}

class BrowserShell final : public Shell {
public:
    explicit BrowserShell(BrowserShellOptions options) : m_options(std::move(options)) {}

    std::expected<void, Error> run(Dispatcher &dispatcher, ShellHooks hooks) override;
    void post_to_main(std::function<void()> task) override { m_loop.post(std::move(task)); }
    void emit(std::string_view event, const Json &payload, std::optional<std::string_view> target,
              std::optional<std::string_view> source) override {
        m_hub.publish(event, payload, source, target);
    }
    // The running command's reply is handed over before this task runs (see invoke); run()
    // then lets it go out before it ends the process.
    void quit_after_reply(int status) override {
        m_quit_status = status;
        m_loop.post([this] { m_loop.stop(); });
    }

    // A window is a page; what a tab cannot do to itself (hide, maximise, leave the minimised
    // state) its page ignores.
    std::vector<std::string> window_labels() const override { return m_hub.page_labels(); }
    bool has_window(std::string_view label) const override { return m_hub.has_page(label); }
    CommandResult open_window(const WindowSpec &spec) override;
    void destroy_window(std::string_view label) override {
        if (m_hub.close_page(label))
            window_gone(label);
    }
    void show_window(std::string_view label) override { send_op(label, "show"); }
    void hide_window(std::string_view label) override { send_op(label, "hide"); }
    void focus_window(std::string_view label) override { send_op(label, "focus"); }
    void unminimize_window(std::string_view) override {}
    void maximize_window(std::string_view label) override { send_op(label, "maximize"); }
    void set_window_title(std::string_view label, const std::string &title) override {
        m_hub.send_shell_op(label, Json{{"type", "shell"}, {"op", "title"}, {"title", title}});
    }
    void set_intercept_close(const WindowCaller &caller, bool enabled) override {
        m_hub.set_intercept_close(caller.id, enabled);
    }
    bool intercepts_close(std::string_view label) const override {
        return m_hub.intercepts_close(label);
    }
    // The page's transport saves files as downloads itself and never asks the host.
    void choose_file_path(const WindowCaller &, const FileDialogRequest &,
                          FilePathChosen chosen) override {
        chosen(reject(ErrorCode::Refused,
                      "In a browser, files are saved as downloads by the page itself."));
    }
    // The page opens the address itself, in a new tab.
    CommandResult open_external(const std::string &url) override { return Json{{"url", url}}; }
    // Port and token are fixed before `setup` runs and never change after.
    std::string launch_note() const override {
        return "Quillmark listening on http://127.0.0.1:" + std::to_string(m_port) +
               "/?token=" + m_run_token;
    }
    CommandResult offer_download(DownloadOffer offer) override {
        auto token = m_downloads.add(std::move(offer), DownloadOffers::Clock::now());
        if (!token)
            return std::unexpected(in_context("could not offer the download: ", token.error()));
        return Json{{"url", std::string(download_path_prefix) + *token}};
    }
    CommandResult offer_upload(UploadOffer offer) override {
        auto token = m_uploads.add(std::move(offer), UploadOffers::Clock::now());
        if (!token)
            return std::unexpected(in_context("could not offer the upload: ", token.error()));
        return Json{{"url", std::string(upload_path_prefix) + *token}};
    }

private:
    void install_routes();
    Admission screen(const Request &req, Response &res) const;
    void serve_asset(const Request &req, Response &res) const;
    void serve_download(const Request &req, Response &res);
    void serve_image(const Request &req, Response &res) const;
    [[nodiscard]] std::string image_cookie_name() const {
        return "qm-images-" + std::to_string(m_port);
    }
    void receive_upload(const Request &req, Response &res, const httplib::ContentReader &content);
    void open_session(const Request &req, Response &res);
    void handle_message(const Request &req, Response &res);
    void open_event_stream(const Request &req, Response &res);
    [[nodiscard]] std::optional<Client> caller(const Request &req, Response &res);

    void invoke(const Client &client, Json message, Response &res);
    void window_operation(const Client &client, Json message, Response &res);
    void answer_reply(PendingReply &reply, Response &res);
    void window_gone(std::string_view label) const {
        if (m_hooks.window_gone)
            m_hooks.window_gone(label);
    }
    void send_op(std::string_view label, std::string_view op) {
        m_hub.send_shell_op(label, Json{{"type", "shell"}, {"op", op}});
    }

    BrowserShellOptions m_options;
    std::string m_run_token;
    // What the pages' image requests carry in their cookie: a token of its own (never the run
    // token), good for nothing but reading stored images.
    std::string m_image_token;
    std::uint16_t m_port = 0;
    MainLoop m_loop;
    PageHub m_hub;
    DownloadOffers m_downloads;
    UploadOffers m_uploads;
    GatedServer m_server{GateLimits{},
                         [this](const Request &req, Response &res) { return screen(req, res); }};
    Dispatcher *m_dispatcher = nullptr;
    ShellHooks m_hooks;
    std::optional<WindowService> m_window_service; // made in run(), with the hooks
    std::optional<int> m_quit_status;              // main thread only
};

std::expected<void, Error> BrowserShell::run(Dispatcher &dispatcher, ShellHooks hooks) {
    m_dispatcher = &dispatcher;
    m_hooks = std::move(hooks);
    m_window_service.emplace(*this, m_hooks.close_requested);
    QUILLMARK_TRY(token, random_token_hex());
    m_run_token = std::move(token);
    QUILLMARK_TRY(image_token, random_token_hex());
    m_image_token = std::move(image_token);
    install_routes();

    int port = m_options.port;
    if (port == 0) {
        port = m_server.bind_to_any_port("127.0.0.1");
    } else if (!m_server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        return reject(ErrorCode::Io,
                      "could not listen on 127.0.0.1:" + std::to_string(m_options.port));
    }
    m_port = static_cast<std::uint16_t>(port);

    // Commands queue up on the main loop, which starts only after the setup hook has run.
    if (m_hooks.setup)
        QUILLMARK_TRY_VOID(m_hooks.setup());
    std::jthread listener([this] { m_server.listen_after_bind(); });

    const std::string line = launch_note();
    if (m_options.announce) {
        m_options.announce(line);
    } else {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    std::stop_callback stop_loop(m_options.stop, [this] { m_loop.stop(); });
    m_loop.run(
        [this] {
            for (const std::string &label : m_hub.sweep())
                window_gone(label);
            m_downloads.sweep(DownloadOffers::Clock::now());
            m_uploads.sweep(UploadOffers::Clock::now());
        },
        housekeeping_period);

    m_hub.shut_down();
    m_server.stop();
    m_server.shut_down(reply_grace);
    m_downloads.clear();
    m_uploads.clear();
    if (m_quit_status)
        end_process(*m_quit_status);
    return {};
}

void BrowserShell::install_routes() {
    // Headers and body leave in separate writes; with Nagle's algorithm the second waits for the
    // client's delayed ACK, some 40 ms per reply.
    m_server.set_tcp_nodelay(true);
    m_server.set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
        {"Content-Security-Policy", std::string(app_content_security_policy)},
    });
    // httplib calls its logger once a reply is written: the reply's text goes back from there
    // (see answer_result for why the reply is not a content provider).
    m_server.set_logger([](const Request &, const Response &res) {
        return_reply_text(std::move(const_cast<Response &>(res).body));
    });
    m_server.Post("/_qm/session",
                  [this](const Request &req, Response &res) { open_session(req, res); });
    // A content reader's route, so that httplib leaves the body in the socket for read_body.
    m_server.Post("/_qm/request",
                  [this](const Request &req, Response &res, const httplib::ContentReader &) {
                      handle_message(req, res);
                  });
    m_server.Post("/_qm/events",
                  [this](const Request &req, Response &res) { open_event_stream(req, res); });
    m_server.Post(std::string(upload_path_prefix) + ".*",
                  [this](const Request &req, Response &res, const httplib::ContentReader &content) {
                      receive_upload(req, res, content);
                  });
    m_server.Get(std::string(download_path_prefix) + ".*",
                 [this](const Request &req, Response &res) { serve_download(req, res); });
    m_server.Get(std::string(image_path_prefix) + ".*",
                 [this](const Request &req, Response &res) { serve_image(req, res); });
    m_server.Get(".*", [this](const Request &req, Response &res) { serve_asset(req, res); });
}

// Runs before a request's body is read: only requests addressed to this server by its own
// name, from its own origin, get further; commands also need the JSON type and the run token
// (in its header only), and only then may their body be read.
Admission BrowserShell::screen(const Request &req, Response &res) const {
    const std::string host = req.get_header_value("Host");
    if (req.get_header_value_count("Host") != 1 || !is_allowed_host(host, m_port)) {
        answer_text(res, 403, "This server answers only to its own loopback address.");
        return Admission::Refused;
    }
    if (req.has_header("Origin") && (req.get_header_value_count("Origin") != 1 ||
                                     !is_same_origin(req.get_header_value("Origin"), host))) {
        answer_text(res, 403, "Requests from other sites are refused.");
        return Admission::Refused;
    }
    if (req.path.starts_with(download_path_prefix)) {
        // Fetched by the browser's download of a link on the page, which cannot send the run
        // token: the one-use token in the address stands for it.
        if (req.method != "GET") {
            res.set_header("Allow", "GET");
            answer_text(res, 405, "A download is fetched with GET.");
            return Admission::Refused;
        }
        if (req.has_header("Sec-Fetch-Site") &&
            req.get_header_value("Sec-Fetch-Site") != "same-origin") {
            answer_text(res, 403, "Downloads start only from Quillmark's own pages.");
            return Admission::Refused;
        }
        res.set_header("Cache-Control", "no-store");
        return Admission::Bodiless;
    }
    if (req.path.starts_with(image_path_prefix)) {
        // An <img> of the page cannot send the run token: the page's HttpOnly, SameSite=Strict
        // cookie stands for it, and only a request of the page's own origin is answered (a page
        // on another loopback port is the same "site" and would carry the cookie).
        if (req.method != "GET" && req.method != "HEAD") {
            res.set_header("Allow", "GET, HEAD");
            answer_text(res, 405, "An image is fetched with GET.");
            return Admission::Refused;
        }
        if (req.has_header("Sec-Fetch-Site") &&
            req.get_header_value("Sec-Fetch-Site") != "same-origin") {
            answer_text(res, 403, "Images are shown only on Quillmark's own pages.");
            return Admission::Refused;
        }
        const auto presented =
            req.get_header_value_count("Cookie") == 1
                ? cookie_value(req.get_header_value("Cookie"), image_cookie_name())
                : std::nullopt;
        if (!presented || !tokens_equal(*presented, m_image_token)) {
            answer_text(res, 403, "Images are shown only on Quillmark's own pages.");
            return Admission::Refused;
        }
        return Admission::Bodiless;
    }
    if (req.path.starts_with("/_qm/")) {
        if (req.method != "POST") {
            res.set_header("Allow", "POST");
            answer_text(res, 405, "Quillmark commands are POST requests.");
            return Admission::Refused;
        }
        const bool upload = req.path.starts_with(upload_path_prefix);
        // An upload is sent by the page's own script, never by a link or a form of another page.
        if (upload && req.has_header("Sec-Fetch-Site") &&
            req.get_header_value("Sec-Fetch-Site") != "same-origin") {
            answer_text(res, 403, "Uploads come only from Quillmark's own pages.");
            return Admission::Refused;
        }
        const std::string content_type = req.get_header_value("Content-Type");
        if (!is_json_content_type(content_type) &&
            !((req.path == "/_qm/request" || upload) && is_bytes_content_type(content_type))) {
            answer_text(res, 415, "Quillmark commands are sent as application/json.");
            return Admission::Refused;
        }
        if (req.get_header_value_count(token_header) != 1 ||
            !tokens_equal(req.get_header_value(token_header), m_run_token)) {
            answer_text(res, 403, "A valid Quillmark token is required.");
            return Admission::Refused;
        }
        // The body limits count the bytes that arrive: a compressed body would be inflated past
        // them (a megabyte of gzip holds a gigabyte), and the page never compresses one.
        if (req.get_header_value_count("Content-Encoding") > 1 ||
            !is_identity_coding(req.get_header_value("Content-Encoding"))) {
            answer_text(res, 415, "Quillmark commands are sent uncompressed.");
            return Admission::Refused;
        }
        if (!res.has_header("Cache-Control")) // screened twice when the client expects 100
            res.set_header("Cache-Control", "no-store");
        // An upload's body goes to its receiver piece by piece: it is never held, whatever its
        // size.
        return upload ? Admission::Streamed : Admission::Trusted;
    }
    if (req.method != "GET" && req.method != "HEAD") {
        res.set_header("Allow", "GET, HEAD");
        answer_text(res, 405, "Only GET and HEAD are allowed here.");
        return Admission::Refused;
    }
    return Admission::Bodiless;
}

void BrowserShell::serve_asset(const Request &req, Response &res) const {
    const Asset *asset = find_asset(req.path == "/" ? std::string_view("index.html") : req.path);
    if (!asset) {
        answer_text(res, 404, "Not found.");
        return;
    }
    // Asked again on every load ("no-cache"), but answered "not modified" while the content's hash
    // is the one the browser holds: it keeps its copy and the code it compiled from a script.
    res.set_header("Cache-Control", "no-cache");
    res.set_header("Vary", "Accept-Encoding");
    res.set_header("ETag", std::string(asset->etag));
    if (if_none_match_names(req.get_header_value("If-None-Match"), asset->etag)) {
        res.status = 304;
        return;
    }
    if (accepts_gzip(req)) {
        // A body given with set_content would be compressed a second time by httplib; bodies
        // from a content provider of known length are sent as they are.
        res.set_header("Content-Encoding", "gzip");
        auto bytes = asset->gzip;
        res.set_content_provider(
            bytes.size(), std::string(asset->mime),
            [bytes](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                return sink.write(reinterpret_cast<const char *>(bytes.data()) + offset, length);
            });
    } else {
        res.set_content(gunzip(asset->gzip), std::string(asset->mime));
    }
}

// The file behind a one-use download address, read from its descriptor piece by piece as the
// socket takes it: the host never holds it whole.
void BrowserShell::serve_download(const Request &req, Response &res) {
    auto offer = m_downloads.take(std::string_view(req.path).substr(download_path_prefix.size()),
                                  DownloadOffers::Clock::now());
    if (!offer) {
        answer_text(res, 404, "This download is no longer available.");
        return;
    }
    res.set_header("Content-Disposition",
                   "attachment; filename=\"" + download_file_name(offer->name) + "\"");
    send_file(res, std::move(offer->file), offer->size, "application/octet-stream");
}

// A stored trade image the page shows (see screen for who may ask), read from its file piece by
// piece like a download. Its name holds the digest of its bytes, so the browser may keep it.
void BrowserShell::serve_image(const Request &req, Response &res) const {
    if (!m_hooks.open_image) {
        answer_text(res, 404, "Not found.");
        return;
    }
    auto image = m_hooks.open_image(std::string_view(req.path).substr(image_path_prefix.size()));
    if (!image) {
        answer_text(res, image.error().code == ErrorCode::NotFound ? 404 : 403,
                    image.error().message);
        return;
    }
    res.set_header("Cache-Control", "private, max-age=31536000, immutable");
    send_file(res, std::move(image->file), image->size, std::string(image->mime));
}

// The body sent to a one-use upload address, handed to its receiver piece by piece as it arrives:
// the host never holds it whole. The receiver's answer is the reply, in a command's envelope.
void BrowserShell::receive_upload(const Request &req, Response &res,
                                  const httplib::ContentReader &content) {
    auto client = caller(req, res);
    if (!client)
        return;
    auto offer = m_uploads.take(std::string_view(req.path).substr(upload_path_prefix.size()),
                                UploadOffers::Clock::now());
    if (!offer) {
        answer_text(res, 404, "This upload is no longer available.");
        return;
    }
    std::optional<CommandError> refused;
    // After a refusal the rest of the body is read and dropped: the connection then stays in step
    // for its next request, and the page gets the refusal instead of a broken connection.
    const bool whole = content([&](const char *data, std::size_t length) {
        if (refused)
            return true;
        auto taken = offer->receiver->take(std::string_view(data, length));
        if (!taken)
            refused = std::move(taken.error());
        return true;
    });
    if (!whole) {
        answer_text(res, 400, "The upload's body could not be read.");
        return;
    }
    answer_result(res, refused ? CommandResult(std::unexpected(std::move(*refused)))
                               : offer->receiver->finish());
}

// {} → a new page (`main` first); {label, replaces?} → a page with that label;
// {agent: true, label?, observe?} → a token acting as window `label` (default `main`).
void BrowserShell::open_session(const Request &req, Response &res) {
    auto body = read_request_object(req.body, "A session request");
    if (!body) {
        answer_error(res, body.error());
        return;
    }
    auto label = member(*body, "label", Json::value_t::string);
    auto replaces = member(*body, "replaces", Json::value_t::string);
    auto agent = member(*body, "agent", Json::value_t::boolean);
    auto observe = member(*body, "observe", Json::value_t::boolean);
    for (const auto *read : {&label, &replaces, &agent, &observe}) {
        if (!*read) {
            answer_error(res, in_context("Invalid session request: ", read->error()));
            return;
        }
    }
    std::optional<std::string> wanted;
    if (*label)
        wanted = (*label)->get<std::string>();
    if (wanted && !is_valid_window_label(*wanted)) {
        answer_text(res, 400, invalid_window_label_text);
        return;
    }
    std::expected<Grant, Error> grant;
    if (*agent && (*agent)->get<bool>()) {
        bool observer = *observe && (*observe)->get<bool>();
        grant = m_hub.open_agent(wanted.value_or("main"),
                                 observer ? ClientKind::Observer : ClientKind::Agent);
    } else {
        std::optional<std::string> previous;
        if (*replaces)
            previous = (*replaces)->get<std::string>();
        grant = m_hub.open_page(wanted, previous);
    }
    if (!grant) {
        answer_error(res, grant.error());
        return;
    }
    // The cookie the page's <img> requests for stored images carry: script cannot read it,
    // and a browser sends it on no request another site starts.
    res.set_header("Set-Cookie", image_cookie_name() + "=" + m_image_token +
                                     "; Path=" + std::string(image_path_prefix) +
                                     "; HttpOnly; SameSite=Strict");
    answer_json(res, Json{{"label", grant->label}, {"page", grant->token}});
}

std::optional<Client> BrowserShell::caller(const Request &req, Response &res) {
    std::optional<Client> client;
    if (req.get_header_value_count(page_header) == 1) {
        client = m_hub.find(req.get_header_value(page_header));
    }
    if (!client)
        answer_text(res, 403, "This window is not known to the Quillmark host.");
    return client;
}

void BrowserShell::handle_message(const Request &req, Response &res) {
    auto client = caller(req, res);
    if (!client)
        return;
    if (client->closed) {
        answer_text(res, 410, "This window is gone.");
        return;
    }
    auto body = read_body(req);
    if (!body) {
        answer_text(res, 400, "The request's body could not be read.");
        return;
    }
    const std::string_view text(reinterpret_cast<const char *>(body->data()), body->size());
    auto carried = split_bytes_request(text);
    if (!carried) {
        answer_error(res, carried.error());
        return;
    }
    auto message = read_request_object(*carried ? (*carried)->message : text, "A request");
    if (!message) {
        answer_error(res, message.error());
        return;
    }
    auto kind = member(*message, "kind", Json::value_t::string);
    if (*carried && !(kind && *kind && **kind == "invoke")) {
        answer_text(res, 400, "Only a command request carries bytes.");
        return;
    }
    if (kind && *kind && **kind == "invoke") {
        if (*carried) {
            // The bytes stay where they were received, the message before them with them.
            const auto lead = static_cast<std::size_t>((*carried)->bytes.data() - text.data());
            attach_request_bytes((*message)["args"], std::move(*body), lead);
        }
        invoke(*client, std::move(*message), res);
    } else if (kind && *kind && **kind == "shell") {
        auto op = required_text(*message, "op");
        if (op && *op == "release") { // answered here: the reply could not reach a released page
            m_hub.release(client->id);
            if (client->kind == ClientKind::Page)
                window_gone(client->label);
            answer_result(res, Json(nullptr));
            return;
        }
        if (client
                ->released) { // no longer a window: only its last commands are still run; a
                              // page still there asks for its label again, as a forgotten one does
            answer_text(res, 403, "This window is not known to the Quillmark host.");
            return;
        }
        window_operation(*client, std::move(*message), res);
    } else {
        answer_text(res, 400, "A request's `kind` is \"invoke\" or \"shell\".");
    }
}

void BrowserShell::invoke(const Client &client, Json message, Response &res) {
    auto cmd = required_text(message, "cmd");
    if (!cmd) {
        answer_result(res, std::unexpected(in_context("invalid command request: ", cmd.error())));
        return;
    }
    Json args;
    if (auto found = message.find("args"); found != message.end())
        args = std::move(*found);
    auto reply = m_hub.begin_reply(client.id);
    post_to_main([this, reply, window = client.label, cmd = std::move(*cmd),
                  args = std::move(args)]() mutable {
        m_dispatcher->dispatch(
            cmd, std::move(args), std::move(window), [this, reply](CommandResult result) {
                // Every reply is handed over on the main thread, which drops it
                // when the window is gone: one of a command run there at once, so
                // that it is out before any task it posted (quitting) runs; the
                // others come from a worker.
                if (m_loop.runs_here()) {
                    m_hub.finish_reply(*reply, std::move(result));
                    return;
                }
                post_to_main([this, reply, result = std::move(result)]() mutable {
                    m_hub.finish_reply(*reply, std::move(result));
                });
            });
    });
    answer_reply(*reply, res);
}

void BrowserShell::window_operation(const Client &client, Json message, Response &res) {
    auto reply = m_hub.begin_reply(client.id);
    post_to_main([this, reply, caller = WindowCaller{client.id, client.label},
                  message = std::move(message)] {
        m_window_service->answer(caller, message, [this, reply](CommandResult result) {
            m_hub.finish_reply(*reply, std::move(result));
        });
    });
    answer_reply(*reply, res);
}

void BrowserShell::answer_reply(PendingReply &reply, Response &res) {
    switch (m_hub.wait_reply(reply)) {
    case ReplyOutcome::Delivered:
        answer_result(res, std::move(*reply.result));
        return;
    case ReplyOutcome::Dropped:
        answer_text(res, 410, "This window is gone.");
        return;
    case ReplyOutcome::ShuttingDown:
        answer_text(res, 503, "Quillmark is shutting down.");
        return;
    }
}

// The page is reserved at once (so it counts as a window and its events wait for it); the
// asking page opens the answered address, whose fragment carries the run token and the new page's
// own token.
CommandResult BrowserShell::open_window(const WindowSpec &spec) {
    auto grant = m_hub.reserve_page(spec.label, spec.title);
    if (!grant)
        return std::unexpected(grant.error());
    std::string url = "/";
    if (!spec.query.empty())
        url += "?" + encode_query(spec.query);
    url += "#qm_token=" + m_run_token + "&qm_page=" + grant->token + "&qm_label=" + grant->label;
    return Json{{"url", url}};
}

void BrowserShell::open_event_stream(const Request &req, Response &res) {
    auto client = caller(req, res);
    if (!client)
        return;
    auto generation = m_hub.attach_stream(client->id);
    if (!generation) {
        answer_text(res, 410, "This window is gone.");
        return;
    }
    auto hello = dump_compact(Json{{"type", "ready"}, {"label", client->label}});
    auto first = std::make_shared<std::string>(sse_frame(hello.value_or("{}")));
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, id = client->id, generation = *generation, first](std::size_t,
                                                                 httplib::DataSink &sink) {
            if (!first->empty()) {
                bool written = sink.write(first->data(), first->size());
                first->clear();
                return written;
            }
            auto messages = m_hub.next_messages(id, generation, stream_heartbeat);
            if (!messages) {
                sink.done();
                return true;
            }
            if (messages->empty()) {
                // Also how a stream whose page vanished without a word is noticed.
                constexpr std::string_view heartbeat = ": keep-alive\n\n";
                return sink.write(heartbeat.data(), heartbeat.size());
            }
            for (const auto &message : *messages) {
                if (!sink.write(message->data(), message->size()))
                    return false;
            }
            return true;
        },
        [this, id = client->id, generation = *generation](bool) {
            m_hub.detach_stream(id, generation);
        });
}

} // namespace

std::unique_ptr<Shell> make_browser_shell(BrowserShellOptions options) {
    return std::make_unique<BrowserShell>(std::move(options));
}

} // namespace quillmark
