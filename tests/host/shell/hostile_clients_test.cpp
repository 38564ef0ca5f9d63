// The browser backend's server against hostile clients, over real loopback sockets: the
// screening as the server applies it, the texts a refused body gets, refused requests that
// declare huge bodies, and slow clients that try to starve the commands.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include "bridge/bytes_request.hpp"
#include "main/command_table.hpp"
#include "platform/utf8.hpp"
#include "shell/browser/request_checks.hpp"
#include "shell/running_browser_shell.hpp"
#include "support/process_memory.hpp"

namespace quillmark {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing_support::memory_kib;
using testing_support::peak_growth_kib;
using testing_support::restart_peak_memory;
using testing_support::RunningBrowserShell;

std::atomic<int> counted{0};

CommandResult count(const Args &, CallContext &) { return Json(++counted); }

constexpr CommandSpec count_table[] = {{"count", RunMode::Sync, {}, count}};
static_assert(is_valid_command_table(count_table));

// A plain TCP client that sends exactly the bytes it is given.
class RawClient {
public:
    explicit RawClient(int port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL, 0) | O_NONBLOCK);
    }
    ~RawClient() { ::close(m_fd); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    [[nodiscard]] bool connected() const { return m_connected; }

    // Sends `text` (within `timeout`); false when the server no longer takes it.
    bool send(std::string_view text, std::chrono::milliseconds timeout = 1s) {
        const auto deadline = Clock::now() + timeout;
        while (!text.empty() && Clock::now() < deadline) {
            ssize_t n = ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL);
            if (n > 0) {
                text.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else {
                pollfd ready{m_fd, POLLOUT, 0};
                ::poll(&ready, 1, 100);
            }
        }
        return text.empty();
    }

    // Sends up to `body_bytes` of body as fast as the server takes it, reading its answer at the
    // same time; answers what arrived before the server closed or `timeout` passed.
    std::string exchange(std::size_t body_bytes, std::chrono::milliseconds timeout) {
        static const std::string piece(1 << 20, '0');
        std::string reply;
        bool sending = body_bytes > 0;
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            pollfd ready{m_fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            if (ready.revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[4096];
                ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    reply.append(buffer, static_cast<std::size_t>(n));
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    break;
                }
            }
            if (sending && (ready.revents & POLLOUT)) {
                ssize_t n =
                    ::send(m_fd, piece.data(), std::min(piece.size(), body_bytes), MSG_NOSIGNAL);
                if (n > 0) {
                    body_bytes -= static_cast<std::size_t>(n);
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    sending = false;
                }
                sending = sending && body_bytes > 0;
            }
        }
        return reply;
    }

    // Sends nothing more: the server reads the end of the stream.
    void stop_sending() { ::shutdown(m_fd, SHUT_WR); }

    // Whether the server has closed this connection (without waiting); what it sent is dropped.
    bool closed_by_server() {
        char buffer[512];
        for (;;) {
            ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0)
                continue;
            return n == 0 || (errno != EAGAIN && errno != EINTR);
        }
    }

private:
    int m_fd;
    bool m_connected = false;
};

int status_of(std::string_view reply) {
    if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12)
        return 0;
    return std::stoi(std::string(reply.substr(9, 3)));
}

std::string body_of(std::string_view reply) {
    auto end = reply.find("\r\n\r\n");
    return end == std::string_view::npos ? std::string() : std::string(reply.substr(end + 4));
}

class HostileClients : public ::testing::Test {
protected:
    void SetUp() override {
        counted = 0;
        ASSERT_TRUE(m_host.start(count_table));
        m_page = m_host.agent("main");
        m_own = "127.0.0.1:" + std::to_string(m_host.port);
    }

    // A command request's head with every header right, less the ones in `without`, plus
    // `extra` lines; `target` may carry a query.
    std::string head(std::size_t body_size, std::initializer_list<std::string_view> without = {},
                     std::string extra = {}, std::string target = "/_qm/request",
                     std::string method = "POST") const {
        auto left_out = [&](std::string_view name) {
            return std::ranges::find(without, name) != without.end();
        };
        std::string text = method + " " + target + " HTTP/1.1\r\n";
        if (!left_out("Host"))
            text += "Host: " + m_own + "\r\n";
        if (!left_out("Content-Type"))
            text += "Content-Type: application/json\r\n";
        if (!left_out("X-Quillmark-Token"))
            text += "X-Quillmark-Token: " + m_host.token + "\r\n";
        if (!left_out("X-Quillmark-Page"))
            text += "X-Quillmark-Page: " + m_page + "\r\n";
        text += extra;
        text += "Content-Length: " + std::to_string(body_size) + "\r\nConnection: close\r\n\r\n";
        return text;
    }

    std::string request(const std::string &head_text, const std::string &body) {
        RawClient client(m_host.port);
        EXPECT_TRUE(client.send(head_text + body));
        return client.exchange(0, 5s);
    }

    RunningBrowserShell m_host;
    std::string m_page;
    std::string m_own;
};

TEST_F(HostileClients, TheServerAppliesItsScreeningToEveryCommandRequest) {
    const std::string body = R"({"kind":"invoke","cmd":"count"})";
    const std::string token_line = "X-Quillmark-Token: " + m_host.token + "\r\n";
    struct Case {
        std::string name;
        std::string head;
        int status;
        std::string text;
    };
    const Case cases[] = {
        {"all right", head(body.size()), 200, ""},
        {"token only in the query",
         head(body.size(), {"X-Quillmark-Token"}, "", "/_qm/request?token=" + m_host.token), 403,
         "A valid Quillmark token is required."},
        {"no token", head(body.size(), {"X-Quillmark-Token"}), 403,
         "A valid Quillmark token is required."},
        {"another token", head(body.size(), {"X-Quillmark-Token"}, "X-Quillmark-Token: 00\r\n"),
         403, "A valid Quillmark token is required."},
        {"the token twice", head(body.size(), {}, token_line), 403,
         "A valid Quillmark token is required."},
        {"another site's origin", head(body.size(), {}, "Origin: http://evil.example\r\n"), 403,
         "Requests from other sites are refused."},
        {"a null origin", head(body.size(), {}, "Origin: null\r\n"), 403,
         "Requests from other sites are refused."},
        {"its own origin", head(body.size(), {}, "Origin: http://" + m_own + "\r\n"), 200, ""},
        {"another name",
         head(body.size(), {"Host"}, "Host: evil.example:" + std::to_string(m_host.port) + "\r\n"),
         403, "This server answers only to its own loopback address."},
        {"no Host", head(body.size(), {"Host"}), 403,
         "This server answers only to its own loopback address."},
        {"another port", head(body.size(), {"Host"}, "Host: 127.0.0.1:1\r\n"), 403,
         "This server answers only to its own loopback address."},
        {"localhost",
         head(body.size(), {"Host"}, "Host: localhost:" + std::to_string(m_host.port) + "\r\n"),
         200, ""},
        {"text/plain", head(body.size(), {"Content-Type"}, "Content-Type: text/plain\r\n"), 415,
         "Quillmark commands are sent as application/json."},
        {"a form",
         head(body.size(), {"Content-Type"}, "Content-Type: application/x-www-form-urlencoded\r\n"),
         415, "Quillmark commands are sent as application/json."},
        {"bytes", head(body.size(), {"Content-Type"}, "Content-Type: application/octet-stream\r\n"),
         200, ""},
        {"bytes to the session",
         head(body.size(), {"Content-Type"}, "Content-Type: application/octet-stream\r\n",
              "/_qm/session"),
         415, "Quillmark commands are sent as application/json."},
        {"compressed", head(body.size(), {}, "Content-Encoding: gzip\r\n"), 415,
         "Quillmark commands are sent uncompressed."},
        {"compressed twice",
         head(body.size(), {}, "Content-Encoding: identity\r\nContent-Encoding: gzip\r\n"), 415,
         "Quillmark commands are sent uncompressed."},
        {"a compressed session",
         head(body.size(), {}, "Content-Encoding: deflate\r\n", "/_qm/session"), 415,
         "Quillmark commands are sent uncompressed."},
        {"a compressed upload",
         head(body.size(), {"Content-Type"},
              "Content-Type: application/octet-stream\r\nContent-Encoding: br\r\n",
              "/_qm/upload/0123"),
         415, "Quillmark commands are sent uncompressed."},
        {"identity", head(body.size(), {}, "Content-Encoding: identity\r\n"), 200, ""},
        {"GET", head(body.size(), {}, "", "/_qm/request", "GET"), 405,
         "Quillmark commands are POST requests."},
        {"POST to a page", head(body.size(), {}, "", "/index.html"), 405,
         "Only GET and HEAD are allowed here."},
    };
    int expected_count = 0;
    for (const auto &item : cases) {
        std::string reply = request(item.head, body);
        EXPECT_EQ(status_of(reply), item.status) << item.name << "\n" << reply;
        if (item.status == 200) {
            ++expected_count;
        } else {
            EXPECT_EQ(body_of(reply), item.text) << item.name;
            EXPECT_NE(reply.find("Connection: close"), std::string::npos) << item.name;
        }
        EXPECT_EQ(counted.load(), expected_count) << item.name << ": the command ran or not";
    }
}

TEST_F(HostileClients, ARefusedBodyIsToldWhatIsWrongWithIt) {
    struct Case {
        std::string body;
        std::string text;
    };
    const Case cases[] = {
        {"[1,2]", "A request is a JSON object."},
        {R"("invoke")", "A request is a JSON object."},
        {R"({"kind":"invoke","cmd":"count","args":{"n":1e400}})",
         "A request holds a number out of range."},
        {R"({"kind":"invoke","cmd":"count","args":{"s":"\ud800"}})",
         "A request holds a lone surrogate escape (\\uD800 to \\uDFFF unpaired)."},
        {"{\"kind\":\"invoke\",\"cmd\":\"count\",\"args\":{\"s\":\"\xff\"}}",
         "A request is UTF-8 text; this one holds bytes that are not UTF-8."},
        {"{\"a\":" + std::string(600, '[') + std::string(600, ']') + "}",
         "A request nests arrays and objects at most 512 levels deep."},
        {R"({"kind":)", "A request is a JSON object; this text is not valid JSON (byte 9)."},
        {"\xc3", "A request is UTF-8 text; this one holds bytes that are not UTF-8."},
    };
    for (const auto &item : cases) {
        auto [status, text] = m_host.send_text(m_page, item.body);
        EXPECT_EQ(status, 400) << item.text;
        EXPECT_EQ(text, item.text);
        EXPECT_TRUE(is_valid_utf8(text));
    }
    EXPECT_EQ(counted.load(), 0);
}

// gzip of `size` zero bytes: a body that inflates to about a thousand times its length.
std::string gzip_of_zeros(std::size_t size) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9,
                           Z_DEFAULT_STRATEGY),
              Z_OK);
    const std::vector<Bytef> zeros(std::size_t{1} << 20, 0);
    std::string out;
    std::vector<Bytef> piece(std::size_t{64} << 10);
    for (std::size_t left = size; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0) {
            const std::size_t next = std::min(left, zeros.size());
            stream.next_in = const_cast<Bytef *>(zeros.data());
            stream.avail_in = static_cast<uInt>(next);
            left -= next;
        }
        do {
            stream.next_out = piece.data();
            stream.avail_out = static_cast<uInt>(piece.size());
            deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(reinterpret_cast<const char *>(piece.data()),
                       piece.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// A compressed body is refused before a byte of it is inflated: a quarter of a megabyte of gzip
// would otherwise take the host a quarter of a gigabyte further, to a command and to an upload.
TEST_F(HostileClients, ACompressedBodyIsNeverInflated) {
    const std::string bomb = gzip_of_zeros(std::size_t{256} << 20);
    ASSERT_LT(bomb.size(), std::size_t{1} << 20);
    const long before = restart_peak_memory();
    for (const std::string target : {"/_qm/request", "/_qm/session"}) {
        const std::string reply =
            request(head(bomb.size(), {}, "Content-Encoding: gzip\r\n", target), bomb);
        EXPECT_EQ(status_of(reply), 415) << target << "\n" << reply.substr(0, 200);
    }
    EXPECT_LT(peak_growth_kib(before), 64 * 1024);
    EXPECT_EQ(counted.load(), 0);
}

// A body that ends before its declared length runs nothing: neither a command's message nor the
// bytes a command would take, whether the client then stops sending or is gone.
TEST_F(HostileClients, ABodyCutShortRunsNothing) {
    const std::string message = RunningBrowserShell::invoke("count").dump();
    const std::string bytes_body =
        std::string(bytes_request_head) + message + "\n" + std::string(1000, 'b');
    struct Case {
        std::string name;
        std::string type;
        std::string body;
    };
    const Case cases[] = {
        {"a message", "application/json", message},
        {"bytes", "application/octet-stream", bytes_body},
    };
    for (const auto &item : cases) {
        for (const bool gone : {false, true}) {
            RawClient client(m_host.port);
            ASSERT_TRUE(client.send(head(item.body.size() + 100, {"Content-Type"},
                                         "Content-Type: " + item.type + "\r\n") +
                                    item.body));
            client.stop_sending();
            if (gone)
                continue; // and closed as the client goes
            const std::string reply = client.exchange(0, 5s);
            EXPECT_EQ(status_of(reply), 400) << item.name << "\n" << reply;
            EXPECT_EQ(body_of(reply), "The request's body could not be read.") << item.name;
        }
    }
    // Whatever came of the cut requests, a whole one is the first to count.
    auto [status, text] = m_host.send(m_page, RunningBrowserShell::invoke("count"));
    EXPECT_EQ(status, 200) << text;
    EXPECT_EQ(counted.load(), 1);
}

// A browser reads the answer to a request only once it has sent the whole body: a token holder's
// large body that is refused (the server busy with other bodies, or a window it does not know)
// is read and dropped, so that its answer arrives instead of a reset.
TEST_F(HostileClients, ARefusedLargeBodyIsReadSoItsAnswerArrives) {
    constexpr std::size_t size = std::size_t{48} << 20;
    const std::string body(size, ' ');
    // All of it first, and only then the answer, as a browser does.
    const auto status_after_sending = [&](const std::string &head_text) {
        RawClient client(m_host.port);
        EXPECT_TRUE(client.send(head_text + body, 60s)) << "the body was cut off";
        return status_of(client.exchange(0, 10s));
    };
    EXPECT_EQ(status_after_sending(head(size, {"X-Quillmark-Page"}, "X-Quillmark-Page: 00\r\n")),
              403);

    // Bodies that stop after their first bytes hold every place for a slow body, until a further
    // one is refused.
    const auto slow_body = [&] {
        auto client = std::make_unique<RawClient>(m_host.port);
        EXPECT_TRUE(client->send(head(1000) + R"({"kind":)"));
        return client;
    };
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int held = 0;; ++held) {
        ASSERT_LT(held, 64) << "the server never ran out of places for slow bodies";
        auto probe = slow_body();
        if (status_of(probe->exchange(0, 500ms)) == 503)
            break;
        slow.push_back(std::move(probe));
    }
    EXPECT_EQ(status_after_sending(head(size)), 503);
    EXPECT_EQ(counted.load(), 0);
}

// Many refused requests declaring the largest body, sent in parallel, with the body pushed
// as fast as the server takes it: each is answered, and the host's memory stays put.
TEST_F(HostileClients, RefusedRequestsDeclaringHugeBodiesAreAnsweredWithoutReadingThem) {
    constexpr std::size_t declared = std::size_t{256} * 1024 * 1024;
    constexpr std::size_t pushed = std::size_t{64} * 1024 * 1024;
    const std::string port = std::to_string(m_host.port);
    struct Case {
        std::string head;
        int status;
    };
    const Case cases[] = {
        {head(declared, {"X-Quillmark-Token"}), 403},
        {head(declared, {"X-Quillmark-Token"}, "", "/_qm/request?token=" + m_host.token), 403},
        {head(declared, {}, "Origin: http://evil.example\r\n"), 403},
        {head(declared, {"Host"}, "Host: evil.example:" + port + "\r\n"), 403},
        {head(declared, {"Content-Type"}, "Content-Type: text/plain\r\n"), 415},
        {head(declared, {"X-Quillmark-Token"}, "Expect: 100-continue\r\n"), 403},
        {head(declared, {"X-Quillmark-Token"}, "", "/_qm/session"), 403},
        {head(declared, {}, "", "/index.html", "GET"), 200},
    };
    // Peak memory from here on (the kernel's high-water mark, reset where it allows it).
    const long before = restart_peak_memory();
    constexpr int rounds = 2;
    std::vector<int> statuses(std::size(cases) * rounds);
    {
        std::vector<std::jthread> senders;
        for (std::size_t i = 0; i < statuses.size(); ++i) {
            senders.emplace_back([&, i] {
                RawClient client(m_host.port);
                const Case &item = cases[i % std::size(cases)];
                if (client.send(item.head))
                    statuses[i] = status_of(client.exchange(pushed, 10s));
            });
        }
    }
    const long peak = memory_kib("VmHWM:");
    for (std::size_t i = 0; i < statuses.size(); ++i)
        EXPECT_EQ(statuses[i], cases[i % std::size(cases)].status)
            << cases[i % std::size(cases)].head;
    EXPECT_LT(peak - before, 100 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
    EXPECT_EQ(counted.load(), 0);
    // And the server still serves.
    EXPECT_EQ(m_host.send(m_page, RunningBrowserShell::invoke("count")).first, 200);
}

// What an observer's event stream has received so far.
class EventWatcher {
public:
    EventWatcher(int port, const std::string &head) : m_client(port) {
        EXPECT_TRUE(m_client.send(head));
        m_reader = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                std::string piece = m_client.exchange(0, 100ms);
                std::lock_guard lock(m_lock);
                m_seen += piece;
                m_arrived.notify_all();
            }
        });
    }

    bool wait_for(const std::string &text, std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_lock);
        return m_arrived.wait_for(lock, timeout,
                                  [&] { return m_seen.find(text) != std::string::npos; });
    }

private:
    RawClient m_client;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::string m_seen;
    std::jthread m_reader;
};

// Connections held open by a client that never finishes its request: `lines` are sent one at
// a time, each `pace` apart; a connection the server ends is opened again.
class SlowClients {
public:
    SlowClients(int port, std::size_t count, std::vector<std::string> lines,
                std::chrono::milliseconds pace)
        : m_port(port), m_lines(std::move(lines)) {
        for (std::size_t i = 0; i < count; ++i)
            open(i);
        m_thread = std::jthread([this, pace](std::stop_token stop) {
            auto next = Clock::now() + pace;
            while (!stop.stop_requested()) {
                bool due = Clock::now() >= next;
                for (std::size_t i = 0; i < m_clients.size(); ++i) {
                    if (m_clients[i].client->closed_by_server()) {
                        ++reopened;
                        open(i);
                    } else if (due && m_clients[i].sent < m_lines.size()) {
                        m_clients[i].client->send(m_lines[m_clients[i].sent++]);
                    }
                }
                if (due)
                    next += pace;
                std::this_thread::sleep_for(50ms);
            }
        });
    }

    std::atomic<int> reopened{0};

private:
    struct Slow {
        std::unique_ptr<RawClient> client;
        std::size_t sent = 0;
    };

    void open(std::size_t i) {
        if (m_clients.size() <= i)
            m_clients.resize(i + 1);
        m_clients[i].client = std::make_unique<RawClient>(m_port);
        m_clients[i].client->send(m_lines[0]);
        m_clients[i].sent = 1;
    }

    int m_port;
    std::vector<std::string> m_lines;
    std::vector<Slow> m_clients;
    std::jthread m_thread;
};

TEST_F(HostileClients, SlowClientsStarveNeitherCommandsNorEventStreams) {
    const std::string observer = m_host.agent("watcher", true);
    const std::string stream_head =
        "POST /_qm/events HTTP/1.1\r\nHost: " + m_own +
        "\r\nContent-Type: application/json\r\nX-Quillmark-Token: " + m_host.token +
        "\r\nX-Quillmark-Page: " + observer + "\r\nContent-Length: 2\r\n\r\n{}";
    EventWatcher events(m_host.port, stream_head);
    ASSERT_TRUE(events.wait_for("\"type\":\"ready\"", 5s));

    const std::string start = "POST /_qm/request HTTP/1.1\r\nHost: " + m_own + "\r\n";
    std::vector<std::string> trickle{start};
    for (int i = 0; i < 10; ++i)
        trickle.push_back("X-Trickle-" + std::to_string(i) + ": x\r\n");
    SlowClients tricklers(m_host.port, 64, trickle, 2000ms);
    SlowClients half_sent(m_host.port, 200, {start + "Content-Length: 10\r\nX-Half"}, 60'000ms);
    // Refused requests that declare huge bodies, at the same time.
    std::jthread refused([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            RawClient client(m_host.port);
            client.send(head(std::size_t{256} << 20, {"X-Quillmark-Token"}));
            client.exchange(std::size_t{8} << 20, 2s);
        }
    });

    // Past the server's head deadline, so the slow clients come back on new connections.
    const auto end = Clock::now() + 8s;
    int round = 0;
    while (Clock::now() < end) {
        ++round;
        const auto sent = Clock::now();
        auto [status, body] = m_host.send(m_page, RunningBrowserShell::invoke("count"));
        const auto took = Clock::now() - sent;
        EXPECT_EQ(status, 200) << body;
        // Starved of workers, a command would wait for a slow client's 5 s head deadline; a
        // loaded machine under the sanitizers may take longer than a second, never that long.
        EXPECT_LT(took, 4s) << "round " << round;

        const std::string marker = "\"round\":" + std::to_string(round) + "}";
        auto emitted = m_host.send(m_page, Json{{"kind", "shell"},
                                                {"op", "emit"},
                                                {"event", "tick"},
                                                {"payload", {{"round", round}}}});
        EXPECT_EQ(emitted.first, 200);
        EXPECT_TRUE(events.wait_for(marker, 1s)) << "round " << round;
    }
    EXPECT_GT(round, 8);
    EXPECT_GT(tricklers.reopened.load() + half_sent.reopened.load(), 0)
        << "the server ends connections whose head does not come in time";
}

// Token holders too: open event streams take none of the command workers, bodies that never
// finish arriving hold only a few, and a body must declare its length, within the limits.
TEST_F(HostileClients, EventStreamsAndSlowBodiesLeaveCommandsTheirWorkers) {
    std::vector<std::unique_ptr<EventWatcher>> streams;
    for (int i = 0; i < 80; ++i) {
        const std::string page = m_host.agent("stream-" + std::to_string(i), true);
        ASSERT_FALSE(page.empty()) << i;
        streams.push_back(std::make_unique<EventWatcher>(
            m_host.port,
            "POST /_qm/events HTTP/1.1\r\nHost: " + m_own +
                "\r\nContent-Type: application/json\r\nX-Quillmark-Token: " + m_host.token +
                "\r\nX-Quillmark-Page: " + page + "\r\nContent-Length: 2\r\n\r\n{}"));
    }
    for (std::size_t i = 0; i < streams.size(); ++i)
        ASSERT_TRUE(streams[i]->wait_for("\"type\":\"ready\"", 10s)) << "stream " << i;
    // Bodies that stop after their first bytes, on connections kept open.
    std::vector<std::unique_ptr<RawClient>> uploads;
    for (int i = 0; i < 64; ++i) {
        uploads.push_back(std::make_unique<RawClient>(m_host.port));
        uploads.back()->send(head(1000) + R"({"kind":)");
    }
    // A command whose body comes with its head (one write, so the server never sees it trickle)
    // is answered while all that holds on; starved of workers, it would wait for the 30 s body
    // deadline, far past the 5 s `request` waits.
    const std::string count = RunningBrowserShell::invoke("count").dump();
    for (int round = 0; round < 3; ++round) {
        const std::string answer = request(head(count.size()), count);
        EXPECT_EQ(status_of(answer), 200) << "round " << round << ": " << answer;
    }

    RawClient chunked(m_host.port);
    ASSERT_TRUE(chunked.send(
        "POST /_qm/request HTTP/1.1\r\nHost: " + m_own +
        "\r\nContent-Type: application/json\r\nX-Quillmark-Token: " + m_host.token +
        "\r\nX-Quillmark-Page: " + m_page + "\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n{}  \r\n"));
    const std::string answer = chunked.exchange(0, 5s);
    EXPECT_EQ(status_of(answer), 411) << answer;
    EXPECT_NE(answer.find("A request body needs a Content-Length."), std::string::npos) << answer;
}

} // namespace
} // namespace quillmark
