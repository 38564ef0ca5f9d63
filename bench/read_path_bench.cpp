// `read_dukascopy_m1` of a year as the browser backend answers it: a real HTTP request to the
// browser backend running in this process on loopback, through its door, the dispatcher, the
// ordered worker, the reply's hand-off back to the main loop, the envelope and httplib's writing of
// the response, for the year of one-minute candles in a cache folder (262 weekday files, 377,280
// candles, a 42 MB reply).
//
// Each round runs every side once, alternating, the order reversed every other round; a first round
// checks every reply against the body's own (byte for byte; the nlohmann one as the same value) and
// its times are dropped:
//   - the server path: the product's command (raw JSON reply written by the candle writer);
//   - the bytes server path: `read_dukascopy_m1_bytes`, the same candles as the day files' own
//     records in a bytes reply (what the page's chart reads), against a warm memcpy of its bytes;
//   - the nlohmann server path: the same command answered the way a JSON tree is (the same day
//     files read into the same candles, each made an nlohmann object in an array, the array
//     dumped by the envelope), through the same server, client and connection handling;
//   - the body called directly with the envelope, as bench_market_data measures it: what the
//     server path adds to it is the dispatcher, the hand-offs, httplib and the socket;
//   - the loopback transfer alone: the same reply bytes, with a response head, sent by a plain
//     thread over a loopback TCP connection to the same client (the cost of the round trip that
//     no server code can avoid), for the JSON reply and for the bytes reply;
//   - nlohmann's serialisation alone: the candles already read made an array of objects and
//     dumped, as bench_market_data's BM_NlohmannSerialise (no reading, no envelope, no server);
//   - a memcpy of the reply bytes into a buffer of their size that was written before (warm), and
//     one into a buffer allocated for it (whatever memory the allocator gives).
//
// The client is a plain socket: one request per connection, the body read straight into a buffer
// that is kept from request to request, so the figures are the server's and the kernel's, not a
// client library's (a browser's own reading and parsing of the reply is the page's cost).
//
// What the ratios mean: "× faster than nlohmann" is the median of the nlohmann server path over
// the median of the server path (both whole requests, so both include the same transfer); the
// ratio to nlohmann's serialisation alone is printed too (it leaves out what both paths share and
// so charges the server path with its reading and transfer). "× a memcpy" is the median of the
// server path over the median of the warm memcpy of the same bytes. Each ratio is also taken per
// round, and its range printed. Each side's CPU time (every thread of this process, the kernel's
// work for it included) is printed beside its wall time: on a loaded machine it shows what the side
// costs when the waits for a processor are left out.
//
//   build/bench/bench/bench_read_path [--rounds N] [--bytes-only]   (after cmake --preset bench,
//   default 15; --bytes-only: the bytes reply, its loopback transfer and its memcpy alone, say to
//   profile that path)
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "candle_year.hpp"

#include "bridge/reply.hpp"
#include "main/command_table.hpp"
#include "market_data/candle.hpp"
#include "shell/running_browser_shell.hpp"
#include "support/command_call.hpp"

namespace quillmark {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "bench_read_path: %s\n", what.c_str());
    std::exit(1);
}

// The product's answer, but as a tree of JSON values that the envelope dumps.
CommandResult read_candles_as_tree(const Args &args, CallContext &ctx) {
    auto candles = read_m1_candles(ctx.app.market, ctx.app.data_dir, candle_range_request(args),
                                   ctx.app.helpers);
    if (!candles)
        return std::unexpected(candles.error());
    Json out = Json::array();
    for (const Candle &candle : *candles)
        out.push_back(candle_to_json(candle));
    return out;
}

// A connected loopback socket, closed when it goes.
class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    [[nodiscard]] int fd() const { return m_fd; }

private:
    int m_fd;
};

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            fail("send failed");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads up to the end of a message head into `head`; answers where the head ends (what follows
// is the first part of the body).
std::size_t read_head(int fd, std::string &head) {
    head.clear();
    std::array<char, 16 * 1024> piece;
    for (;;) {
        if (auto end = head.find("\r\n\r\n"); end != std::string::npos)
            return end + 4;
        const ssize_t n = ::recv(fd, piece.data(), piece.size(), 0);
        if (n <= 0)
            fail("connection ended inside a message head");
        head.append(piece.data(), static_cast<std::size_t>(n));
    }
}

std::size_t content_length(std::string_view head) {
    std::string lower(head);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos)
        fail("an answer without Content-Length");
    return std::stoull(lower.substr(at + 17));
}

// One POST on a fresh loopback connection; the answer's body lands in `body`, whose room is
// kept from call to call. Answers the status.
int post(std::uint16_t port, std::string_view request, std::string &body) {
    Socket socket(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        fail("could not connect");
    const int one = 1;
    ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    send_all(socket.fd(), request);
    std::string head;
    const std::size_t head_end = read_head(socket.fd(), head);
    const std::size_t length = content_length(std::string_view(head).substr(0, head_end));
    body.resize(length);
    std::size_t got = std::min(length, head.size() - head_end);
    std::memcpy(body.data(), head.data() + head_end, got);
    while (got < length) {
        const ssize_t n = ::recv(socket.fd(), body.data() + got, length - got, 0);
        if (n <= 0)
            fail("connection ended inside a body");
        got += static_cast<std::size_t>(n);
    }
    return std::stoi(head.substr(head.find(' ') + 1, 3));
}

std::string command_request(std::uint16_t port, const std::string &token, const std::string &page,
                            const std::string &command) {
    const std::string body = Json{{"kind", "invoke"},
                                  {"cmd", command},
                                  {"args",
                                   {{"symbol", "EURUSD"},
                                    {"priceType", "bid"},
                                    {"fromMs", bench::year_from_ms},
                                    {"toMs", bench::year_to_ms},
                                    {"profileId", nullptr}}}}
                                 .dump();
    return "POST /_qm/request HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Type: application/json\r\nX-Quillmark-Token: " + token +
           "\r\nX-Quillmark-Page: " + page + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// A plain thread that answers every connection with `reply` after reading its request: the
// loopback transfer without any server code.
class LoopbackFloor {
public:
    explicit LoopbackFloor(const std::string &reply)
        : m_response("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                     "Content-Length: " +
                     std::to_string(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply),
          m_listener(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener.fd(), reinterpret_cast<const sockaddr *>(&address), length) != 0 ||
            ::listen(m_listener.fd(), 16) != 0 ||
            ::getsockname(m_listener.fd(), reinterpret_cast<sockaddr *>(&address), &length) != 0)
            fail("the loopback floor could not listen");
        port = ntohs(address.sin_port);
        m_thread = std::jthread([this](std::stop_token stop) {
            std::string head;
            while (!stop.stop_requested()) {
                Socket connection(::accept(m_listener.fd(), nullptr, nullptr));
                if (connection.fd() < 0 || stop.stop_requested())
                    return;
                const int one = 1;
                ::setsockopt(connection.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                const std::size_t head_end = read_head(connection.fd(), head);
                std::size_t body = content_length(std::string_view(head).substr(0, head_end));
                std::size_t got = head.size() - head_end;
                std::array<char, 4096> piece;
                while (got < body) {
                    const ssize_t n = ::recv(connection.fd(), piece.data(), piece.size(), 0);
                    if (n <= 0)
                        break;
                    got += static_cast<std::size_t>(n);
                }
                send_all(connection.fd(), m_response);
            }
        });
    }
    ~LoopbackFloor() {
        m_thread.request_stop();
        ::shutdown(m_listener.fd(), SHUT_RDWR);
    }

    std::uint16_t port = 0;

private:
    std::string m_response;
    Socket m_listener;
    std::jthread m_thread;
};

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

struct Side {
    const char *name;
    std::function<void()> run;
    std::vector<double> ms = {};
    std::vector<double> cpu_ms = {}; // every thread of the process, the kernel's work for it too
};

double process_cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

void print_side(const Side &side) {
    auto sorted = side.ms;
    std::ranges::sort(sorted);
    auto cpu = side.cpu_ms;
    std::ranges::sort(cpu);
    std::printf("  %-40s median %8.2f ms, range %8.2f–%8.2f ms; CPU median %8.2f ms, range "
                "%8.2f–%8.2f ms\n",
                side.name, median(side.ms), sorted.front(), sorted.back(), median(cpu), cpu.front(),
                cpu.back());
}

// `over / under`: the ratio of the medians, and the range of the ratios taken round by round.
void print_ratio(const char *name, const Side &over, const Side &under, const char *goal) {
    std::vector<double> per_round;
    for (std::size_t i = 0; i < over.ms.size(); ++i)
        per_round.push_back(over.ms[i] / under.ms[i]);
    std::ranges::sort(per_round);
    std::printf("  %-46s %6.1f×  (per round %.1f–%.1f×; goal %s; CPU time %.1f×)\n", name,
                median(over.ms) / median(under.ms), per_round.front(), per_round.back(), goal,
                median(over.cpu_ms) / median(under.cpu_ms));
}

int run(int rounds, bool bytes_only) {
    const bench::CachedYear &year = bench::cached_year();
    const std::string load_before = load_average();

    // The reply the product's body writes, as the envelope sends it: what every side must give.
    testing_support::CommandCaller call(year.root);
    const std::initializer_list<testing_support::NamedArg> year_args = {
        {"symbol", "EURUSD"},
        {"priceType", "bid"},
        {"fromMs", bench::year_from_ms},
        {"toMs", bench::year_to_ms},
        {"profileId", nullptr}};
    const std::string expected = reply_envelope(call(read_dukascopy_m1, year_args));
    if (!expected.starts_with(R"({"ok":true,)"))
        fail("the body failed: " + expected.substr(0, 200));
    // The same candles as a bytes reply: the day files' records behind the bytes head.
    const std::string expected_bytes = reply_envelope(call(read_dukascopy_m1_bytes, year_args));
    if (expected_bytes.size() != bytes_reply_head.size() + year.candles.size() * sizeof(Candle))
        fail("the bytes body failed: " + expected_bytes.substr(0, 200));

    const auto product = command_table();
    const auto reader = std::ranges::find(product, "read_dukascopy_m1", &CommandSpec::name);
    const auto bytes_reader =
        std::ranges::find(product, "read_dukascopy_m1_bytes", &CommandSpec::name);
    if (reader == product.end() || bytes_reader == product.end())
        fail("read_dukascopy_m1 or its bytes form is not in the command table");
    const std::array<CommandSpec, 3> table = {
        *reader, *bytes_reader,
        CommandSpec{"read_dukascopy_m1_tree", reader->mode, reader->args, read_candles_as_tree}};
    testing_support::RunningBrowserShell host(year.root);
    if (!host.start(table))
        fail("the browser backend did not start");
    const std::string page = host.agent("main");
    if (page.empty())
        fail("no session for the main window");
    const auto port = static_cast<std::uint16_t>(host.port);
    const std::string raw_request = command_request(port, host.token, page, "read_dukascopy_m1");
    const std::string tree_request =
        command_request(port, host.token, page, "read_dukascopy_m1_tree");
    const std::string bytes_request =
        command_request(port, host.token, page, "read_dukascopy_m1_bytes");
    LoopbackFloor floor(expected);
    const std::string floor_request = command_request(floor.port, host.token, page, "floor");
    LoopbackFloor bytes_floor(expected_bytes);
    const std::string bytes_floor_request =
        command_request(bytes_floor.port, host.token, page, "floor");

    std::string raw_body, tree_body, floor_body, bytes_body, bytes_floor_body;
    bool checking = true; // the first round, whose times are not kept, checks every reply
    std::string warm(expected.size(), '\0');
    std::string warm_bytes(expected_bytes.size(), '\0');
    auto answered = [](int status, const char *side) {
        if (status != 200)
            fail(std::string(side) + " answered status " + std::to_string(status));
    };
    std::vector<Side> sides = {
        {"server path (raw reply)",
         [&] { answered(post(port, raw_request, raw_body), "the server path"); }},
        {"server path, bytes reply",
         [&] { answered(post(port, bytes_request, bytes_body), "the bytes server path"); }},
        {"server path, nlohmann tree",
         [&] { answered(post(port, tree_request, tree_body), "the nlohmann server path"); }},
        {"body called directly + envelope",
         [&] {
             // Handed back as a shell does once it has sent it, so the sides share one room.
             std::string text = reply_envelope(call(read_dukascopy_m1, year_args));
             if (checking && text != expected)
                 fail("the body's reply differs from its first one");
             return_reply_text(std::move(text));
         }},
        {"loopback transfer of the reply alone",
         [&] { answered(post(floor.port, floor_request, floor_body), "the loopback floor"); }},
        {"loopback transfer of the bytes reply alone",
         [&] {
             answered(post(bytes_floor.port, bytes_floor_request, bytes_floor_body),
                      "the bytes loopback floor");
         }},
        {"nlohmann array + dump of the candles alone",
         [&] {
             Json array = Json::array();
             for (const Candle &candle : year.candles)
                 array.push_back(candle_to_json(candle));
             const std::string text = array.dump();
             asm volatile("" : : "r"(text.data()) : "memory");
         }},
        {"memcpy of the reply, warm buffer",
         [&] {
             std::memcpy(warm.data(), expected.data(), expected.size());
             asm volatile("" : : "r"(warm.data()) : "memory");
         }},
        {"memcpy of the bytes reply, warm buffer",
         [&] {
             std::memcpy(warm_bytes.data(), expected_bytes.data(), expected_bytes.size());
             asm volatile("" : : "r"(warm_bytes.data()) : "memory");
         }},
        {"memcpy of the reply, new allocation",
         [&] {
             auto fresh = std::make_unique_for_overwrite<char[]>(expected.size());
             std::memcpy(fresh.get(), expected.data(), expected.size());
             asm volatile("" : : "r"(fresh.get()) : "memory");
         }},
    };

    if (bytes_only) // the bytes reply, its transfer and its memcpy only, to profile that path
        sides = {std::move(sides[1]), std::move(sides[5]), std::move(sides[8])};

    for (int round = 0; round <= rounds; ++round) {
        for (std::size_t k = 0; k < sides.size(); ++k) {
            Side &side = sides[round % 2 == 0 ? k : sides.size() - 1 - k];
            const double cpu_started = process_cpu_ms();
            const auto started = Clock::now();
            side.run();
            const std::chrono::duration<double, std::milli> took = Clock::now() - started;
            if (round > 0) { // the first round warms caches and buffers
                side.ms.push_back(took.count());
                side.cpu_ms.push_back(process_cpu_ms() - cpu_started);
            }
        }
        if (round == 0) {
            checking = false;
            if (bytes_body != expected_bytes || bytes_floor_body != expected_bytes)
                fail("the bytes reply differs from the body's envelope");
            if (bytes_only)
                continue;
            if (raw_body != expected || floor_body != expected)
                fail("a reply differs from the body's envelope");
            if (Json::parse(tree_body) != Json::parse(expected))
                fail("the nlohmann reply is not the same value");
        }
    }
    if (!bytes_only && raw_body != expected)
        fail("the last server reply differs from the body's envelope");
    host.stop();

    std::printf("read_dukascopy_m1 of 2024 over the browser backend: %zu candles, reply %.2f MB, "
                "%d rounds, sides alternating\nload average before %s, after %s\n",
                year.candles.size(), static_cast<double>(expected.size()) / 1e6, rounds,
                load_before.c_str(), load_average().c_str());
    for (const Side &side : sides)
        print_side(side);
    const auto print_bytes_ratios = [](const Side &bytes, const Side &bytes_transfer,
                                       const Side &memcpy_bytes) {
        print_ratio("bytes reply over a warm memcpy of its bytes", bytes, memcpy_bytes, "≤ 6×");
        print_ratio("its loopback transfer alone over that memcpy", bytes_transfer, memcpy_bytes,
                    "information");
        print_ratio("bytes reply over its loopback transfer alone", bytes, bytes_transfer,
                    "information");
    };
    if (bytes_only) {
        print_bytes_ratios(sides[0], sides[1], sides[2]);
        return 0;
    }
    const Side &raw = sides[0], &bytes = sides[1], &tree = sides[2], &direct = sides[3],
               &transfer = sides[4], &bytes_transfer = sides[5], &nlohmann = sides[6],
               &memcpy_warm = sides[7], &memcpy_bytes = sides[8], &memcpy_fresh = sides[9];
    print_bytes_ratios(bytes, bytes_transfer, memcpy_bytes);
    print_ratio("bytes reply over a warm memcpy of the JSON reply", bytes, memcpy_warm,
                "information");
    print_ratio("JSON reply over the bytes reply", raw, bytes, "information");
    print_ratio("faster than nlohmann (both over the server)", tree, raw, "≥ 8×");
    print_ratio("faster than nlohmann's serialisation alone", nlohmann, raw, "information");
    print_ratio("server path over a warm memcpy", raw, memcpy_warm, "≤ 12×");
    print_ratio("server path over a newly allocated memcpy", raw, memcpy_fresh, "information");
    print_ratio("server path over the body called directly", raw, direct, "information");
    print_ratio("loopback transfer over a warm memcpy", transfer, memcpy_warm, "information");
    return 0;
}

} // namespace
} // namespace quillmark

int main(int argc, char **argv) {
    int rounds = 15;
    bool bytes_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        bytes_only = bytes_only || std::string_view(argv[i]) == "--bytes-only";
    }
    return quillmark::run(rounds, bytes_only);
}
