// qm-call: sends one command to a running browser-mode host as a given window, or prints the
// events that the host's windows receive.
//
//   qm-call [--window LABEL] URL COMMAND [JSON-ARGS]   the reply's JSON on stdout, exit 0;
//                                                      the rejection text and, on the next
//                                                      line, "code: <kind>" on stderr, exit 1
//   qm-call --events URL                               one JSON line per event until interrupted
//
// URL is the address the host printed ("http://127.0.0.1:<port>/?token=<run token>"). The run
// token lets qm-call ask the host for a page token acting as window LABEL (default `main`).
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "bridge/json.hpp"

namespace {

using quillmark::Json;

// Reads the command line and the host's URL, opens a session for one window label, then either
// posts one command or prints the event stream. HostClient keeps the state between requests: the
// run token goes with each one, and the page token stored by open_session() joins it from then on,
// so the session must be opened first. Trouble in getting a usable reply ends with exit_failed,
// while a command the host answered but rejected ends with exit_rejected.
constexpr int exit_rejected = 1;
// Also used for wrong usage, so a script can tell a rejected command from one that got no usable
// reply.
constexpr int exit_failed = 2;

struct HostAddress {
    std::string host;
    int port = 0;
    std::string token;
};

// Cuts the URL up by hand and names the first part that is missing. The last colon before the
// first slash splits host from port, so an authority of `localhost:8080` gives `localhost` and
// 8080; without a slash the authority runs to the end of the text.
std::expected<HostAddress, std::string> parse_address(std::string_view url) {
    constexpr std::string_view scheme = "http://";
    if (!url.starts_with(scheme))
        return std::unexpected(std::string("the URL must start with http://"));
    url.remove_prefix(scheme.size());
    auto slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    auto colon = authority.rfind(':');
    if (colon == std::string_view::npos)
        return std::unexpected(std::string("the URL has no port"));
    HostAddress address{.host = std::string(authority.substr(0, colon)), .port = 0, .token = {}};
    std::string_view port = authority.substr(colon + 1);
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), address.port);
    // from_chars() stops at the first character that is not a digit and still reports success, so
    // `80x` is caught by comparing `end`. The range check turns away 0, negative numbers and
    // 70000.
    if (error != std::errc() || end != port.data() + port.size() || address.port <= 0 ||
        address.port > 65535) {
        return std::unexpected(std::string("the URL's port is not a number"));
    }
    auto token = url.find("token=");
    if (token == std::string_view::npos)
        return std::unexpected(std::string("the URL has no token"));
    std::string_view value = url.substr(token + 6);
    // The token ends at the next `&` or at the end of the text: `token=abc&x=1` gives `abc`. The 6
    // above is the length of `token=`.
    address.token = std::string(value.substr(0, value.find('&')));
    return address;
}

class HostClient {
public:
    explicit HostClient(const HostAddress &address)
        : m_address(address), m_client(address.host, address.port) {
        // The library's own limit is far shorter and would report a long command as unanswered.
        m_client.set_read_timeout(std::chrono::hours(24)); // async commands may run long
    }

    // A page token acting as window `label`.
    std::expected<void, std::string> open_session(const std::string &label, bool observe) {
        Json request = {{"agent", true}, {"label", label}, {"observe", observe}};
        auto reply = post("/_qm/session", request);
        if (!reply)
            return std::unexpected(reply.error());
        // A reply without `page` leaves this empty, and headers() then sends the run token alone.
        m_page = (*reply).value("page", "");
        return {};
    }

    // Turns a lost connection, a status other than 200 and a body that is not JSON into error
    // text. A rejected command is no error here: it arrives as an ordinary reply, and main() looks
    // at its `ok` member.
    std::expected<Json, std::string> post(const std::string &path, const Json &body) {
        auto result = m_client.Post(path, headers(), body.dump(), "application/json");
        if (!result) {
            return std::unexpected("no answer from the host: " +
                                   httplib::to_string(result.error()));
        }
        if (result->status != 200) {
            return std::unexpected("the host refused the request (" +
                                   std::to_string(result->status) + "): " + result->body);
        }
        auto parsed = quillmark::parse_json_limited(result->body);
        if (!parsed)
            return std::unexpected("the host's reply is not JSON: " + parsed.error().message);
        return *parsed;
    }

    int stream_events() {
        httplib::Request request;
        request.method = "POST";
        request.path = "/_qm/events";
        request.headers = headers();
        request.body = "{}";
        request.set_header("Content-Type", "application/json");
        std::string buffer;
        // Receives the body while it arrives, since waiting for the end of an open stream would
        // print nothing. Chunks may cut an event in two, so `buffer` outlives each call and keeps
        // the unfinished part. Returning true keeps the transfer going.
        request.content_receiver = [&buffer](const char *data, std::size_t length, std::uint64_t,
                                             std::uint64_t) {
            buffer.append(data, length);
            print_complete_events(buffer);
            return true;
        };
        auto result = m_client.send(request);
        if (!result) {
            std::fprintf(stderr, "qm-call: the event stream ended: %s\n",
                         httplib::to_string(result.error()).c_str());
            return exit_failed;
        }
        if (result->status != 200) {
            std::fprintf(stderr, "qm-call: the host refused the event stream (%d)\n",
                         result->status);
            return exit_failed;
        }
        return 0;
    }

    // The command's reply is already in hand, so a failure to release is dropped and leaves the
    // exit status alone.
    void release() { (void)post("/_qm/request", Json{{"kind", "shell"}, {"op", "release"}}); }

private:
    httplib::Headers headers() const {
        httplib::Headers h{{"X-Quillmark-Token", m_address.token}};
        // Empty only until open_session() has its reply, so the session request itself goes
        // without this header.
        if (!m_page.empty())
            h.emplace("X-Quillmark-Page", m_page);
        return h;
    }

    // Prints and removes each block that ends in a blank line; a tail such as `dat` stays for the
    // next chunk. Blocks that do not start with `data: `, do not parse or are not of type `event`
    // are removed without output.
    static void print_complete_events(std::string &buffer) {
        std::size_t end;
        while ((end = buffer.find("\n\n")) != std::string::npos) {
            std::string_view block(buffer.data(), end);
            if (block.starts_with("data: ")) {
                auto message = quillmark::parse_json_limited(block.substr(6));
                if (message && message->value("type", "") == "event") {
                    message->erase("type");
                    std::printf("%s\n", message->dump().c_str());
                    // Output to a pipe is buffered in full, so without the flush a reader would
                    // get events late.
                    std::fflush(stdout);
                }
            }
            // Must come last, as `block` points into `buffer`; the 2 covers both line breaks.
            buffer.erase(0, end + 2);
        }
    }

    HostAddress m_address;
    httplib::Client m_client;
    std::string m_page;
};

int usage() {
    std::fprintf(stderr, "usage: qm-call [--window LABEL] URL COMMAND [JSON-ARGS]\n"
                         "       qm-call [--window LABEL] --events URL\n");
    return exit_failed;
}

} // namespace

int main(int argc, char **argv) {
    std::string window = "main";
    bool events = false;
    std::vector<std::string_view> rest;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // The bound keeps the step to the label inside argv; a trailing `--window` counts as an
        // ordinary argument.
        if (arg == "--window" && i + 1 < argc) {
            window = argv[++i];
        } else if (arg == "--events") {
            events = true;
        } else {
            rest.push_back(arg);
        }
    }
    // `--events` takes the URL alone; a command needs two or three arguments.
    if (rest.empty() || (events && rest.size() != 1) || (!events && rest.size() < 2) ||
        rest.size() > 3) {
        return usage();
    }
    auto address = parse_address(rest[0]);
    if (!address) {
        std::fprintf(stderr, "qm-call: %s\n", address.error().c_str());
        return exit_failed;
    }
    HostClient client(*address);
    if (auto opened = client.open_session(window, events); !opened) {
        std::fprintf(stderr, "qm-call: %s\n", opened.error().c_str());
        return exit_failed;
    }
    if (events)
        return client.stream_events();

    Json args = Json::object();
    if (rest.size() == 3) {
        auto parsed = quillmark::parse_json_limited(rest[2]);
        if (!parsed) {
            std::fprintf(stderr, "qm-call: JSON-ARGS is not JSON: %s\n",
                         parsed.error().message.c_str());
            return exit_failed;
        }
        args = std::move(*parsed);
    }
    auto reply = client.post(
        "/_qm/request", Json{{"kind", "invoke"}, {"cmd", std::string(rest[1])}, {"args", args}});
    if (!reply) {
        std::fprintf(stderr, "qm-call: %s\n", reply.error().c_str());
        return exit_failed;
    }
    client.release();
    // A reply without `ok` counts as rejected, and the defaults below still give both lines some
    // text.
    if (reply->value("ok", false)) {
        std::printf("%s\n", (*reply)["value"].dump().c_str());
        return 0;
    }
    std::fprintf(stderr, "%s\ncode: %s\n",
                 reply->value("error", std::string("(no error text)")).c_str(),
                 reply->value("code", std::string("failed")).c_str());
    return exit_rejected;
}
