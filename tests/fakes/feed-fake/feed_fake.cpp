// A loopback fake of the historical candle feed over plain sockets, so that faults can be exact.
#include "feed-fake/feed_fake.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "market_data/instruments.hpp"

namespace quillmark::fakes {
namespace {

using namespace std::chrono_literals;

// Serves one-minute candles on loopback in two forms, compressed day files and JSON with price
// differences, both built from the same 24-byte binary records. One thread accepts connections and
// gives each its own thread in serve, which reads requests, logs them, takes a scripted reply if
// one is queued and otherwise lets generated_body find or make the body. Settings, scripts, bodies
// and the log are shared under m_lock. Threads poll m_stopping in short steps, so the destructor
// can join them. The path builders also check the parsers: a dated path counts only if building it
// again gives the same text.
constexpr std::size_t max_request_bytes = 16 * 1024;

// Writes the highest byte first, whatever the machine's own order: 60 becomes 00 00 00 3C.
// read_u32 reverses it.
void put_u32(std::vector<std::byte> &out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::byte>((value >> shift) & 0xFF));
    }
}

// A send may take only part of the data, so the loop moves on by what was accepted. MSG_NOSIGNAL
// turns a client that has gone away into a false result; without it SIGPIPE could end the whole
// test process.
bool send_all(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Covers the statuses named here; another one still gets a well-formed status line with the word
// "Status".
const char *reason_of(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

struct ParsedPath {
    std::string code;
    Day day;
    std::string side;
    FeedService service = FeedService::DayFiles;
};

// The month in the path counts from zero, hence the + 1: /2024/00/05/ is 5 January 2024. sscanf
// alone would also accept unpadded numbers or text after the name, so the path is built again with
// feed_path and must match exactly; /2024/0/5/ is refused.
std::optional<ParsedPath> parse_day_file_path(const std::string &path) {
    char code[32] = {};
    char side[8] = {};
    int year = 0;
    int month = 0;
    int day = 0;
    if (std::sscanf(path.c_str(), "/datafeed/%31[A-Z0-9]/%d/%d/%d/%7[A-Z]_candles_min_1.bi5", code,
                    &year, &month, &day, side) != 5) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month + 1)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok() || path != feed_path(code, Day(date), side))
        return std::nullopt;
    return ParsedPath{code, Day(date), side};
}

// The feed code of a service instrument name: EUR-USD → EURUSD, USA30.IDX-USD → USA30IDXUSD.
std::string feed_code(std::string name) {
    std::erase_if(name, [](char c) { return c == '.' || c == '-'; });
    return name;
}

// Takes two forms of the candle path: a start time in milliseconds after ?from=, or year/month/day
// with the month counted from one. Both end in the code without dots and dashes, so later lookups
// by code work the same for either service.
std::optional<ParsedPath> parse_candle_service_path(const std::string &path) {
    char code[32] = {};
    char side[8] = {};
    long long from = 0;
    int consumed = 0;
    // %n is not counted in sscanf's result, so 3 means code, side and time were read; comparing
    // `consumed` with the length then refuses anything after the number.
    if (std::sscanf(path.c_str(), "/v1/candles/minute/%31[A-Z0-9.-]/%7[A-Z]?from=%lld%n", code,
                    side, &from, &consumed) == 3 &&
        static_cast<std::size_t>(consumed) == path.size()) {
        auto day = day_of_milliseconds(from);
        // Only the exact start of a day is accepted: a time one minute past midnight has a day but
        // is not its first millisecond.
        if (!day || day_start_seconds(*day) * 1000 != from)
            return std::nullopt;
        return ParsedPath{feed_code(code), *day, side, FeedService::Candles};
    }
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    if (std::sscanf(path.c_str(), "/v1/candles/minute/%31[A-Z0-9.-]/%7[A-Z]/%d/%u/%u", code, side,
                    &year, &month, &day) != 5) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(day)};
    // Building the path again also checks the instrument's spelling: EURUSD in place of EUR-USD
    // parses, but the built path has the dash and differs.
    if (!date.ok() || path != candle_service_path(feed_code(code), Day(date), side))
        return std::nullopt;
    return ParsedPath{feed_code(code), Day(date), side, FeedService::Candles};
}

std::optional<ParsedPath> parse_feed_path(const std::string &path) {
    if (auto parsed = parse_day_file_path(path))
        return parsed;
    return parse_candle_service_path(path);
}

// The caller must make sure that four bytes remain from `at`.
std::uint32_t read_u32(const std::vector<std::byte> &in, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | std::to_integer<std::uint32_t>(in[at + i]);
    return value;
}

} // namespace

// With 200 the body is still looked up or generated; any other status goes out with an empty body.
// A Retry-After header is sent only when `retry_after` holds a value.
FeedReply answer_status(int status, std::optional<std::string> retry_after) {
    FeedReply reply;
    reply.status = status;
    reply.retry_after = std::move(retry_after);
    return reply;
}

// The request is logged and any delay passes, then the connection closes without a byte of answer.
FeedReply answer_dropped() {
    FeedReply reply;
    reply.drop = true;
    return reply;
}

// Content-Length gives the full size but only half the body follows before the connection closes:
// 1000 bytes announced, 500 sent.
FeedReply answer_cut_short() {
    FeedReply reply;
    reply.short_body = true;
    return reply;
}

// `bytes` must be above zero to take effect, as serve treats zero as an ordinary reply. Without an
// announced length, only the closing connection tells the client where the body ends.
FeedReply answer_oversized(std::size_t bytes, bool announce_length) {
    FeedReply reply;
    reply.oversized_bytes = bytes;
    reply.announce_length = announce_length;
    return reply;
}

// Apart from the wait, this is the reply an unscripted request gets. The delay stands in place of
// the one from set_reply_delay and is not added to it.
FeedReply answer_held(std::chrono::milliseconds delay) {
    FeedReply reply;
    reply.delay = delay;
    return reply;
}

// Writes six 4-byte fields, 24 bytes in all, with close and low ahead of high. candle_service_body
// reads prices by these offsets, so a change of order here must be made there too. The volume is
// stored as the bit pattern of the float, not as a rounded integer.
void append_feed_record(std::vector<std::byte> &out, std::uint32_t second, std::uint32_t open,
                        std::uint32_t close, std::uint32_t low, std::uint32_t high, float volume) {
    put_u32(out, second);
    put_u32(out, open);
    put_u32(out, close);
    put_u32(out, low);
    put_u32(out, high);
    put_u32(out, std::bit_cast<std::uint32_t>(volume));
}

std::vector<std::byte> flat_day_records(const std::string &code, Day, const std::string &side) {
    const double scale = price_scale(code);
    // Adding 0.5 before the cut to an integer rounds to the nearest point. At a scale of 100000
    // the bid is 108765 and the ask, two points higher, 108767.
    const auto base = static_cast<std::uint32_t>(1.08765 * scale + 0.5);
    const std::uint32_t price = side == "ASK" ? base + 2 : base;
    std::vector<std::byte> out;
    out.reserve(1440 * 24);
    for (std::uint32_t minute = 0; minute < 1440; ++minute) {
        append_feed_record(out, minute * 60, price, price, price, price, 1.5f);
    }
    return out;
}

// Each minute opens at the close before it, and the wicks only widen the range, so low <= open,
// close <= high holds. `points` comes in as the first open and goes out as the last close, which
// lets a caller carry on into another day. The same generator state gives the same records.
std::vector<std::byte> walk_day_records(std::mt19937 &random, std::uint32_t &points) {
    std::vector<std::byte> out;
    out.reserve(1440 * 24);
    std::uniform_int_distribution<int> step(-6, 6);
    std::uniform_int_distribution<int> wick(0, 4);
    std::uniform_real_distribution<float> volume(0.5f, 40.0f);
    for (std::uint32_t minute = 0; minute < 1440; ++minute) {
        const std::uint32_t open = points;
        // The sum is done in int because the step can be negative; `points` must start high enough
        // that a day of steps down, at most 6 each, and a wick stay above zero.
        points = static_cast<std::uint32_t>(static_cast<int>(points) + step(random));
        const std::uint32_t close = points;
        const auto high = std::max(open, close) + static_cast<std::uint32_t>(wick(random));
        const auto low = std::min(open, close) - static_cast<std::uint32_t>(wick(random));
        append_feed_record(out, minute * 60, open, close, low, high, volume(random));
    }
    return out;
}

// The month is written from zero and padded, so 5 January 2024 gives /2024/00/05/.
std::string feed_path(const std::string &code, Day day, const std::string &side) {
    const std::chrono::year_month_day date(day);
    char text[160];
    std::snprintf(text, sizeof text, "/datafeed/%s/%04d/%02u/%02u/%s_candles_min_1.bi5",
                  code.c_str(), static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()) - 1, static_cast<unsigned>(date.day()),
                  side.c_str());
    return text;
}

// The service names instruments by base and quote: EUR-USD, USA30.IDX-USD, BRENT.CMD-USD.
std::string service_instrument(const std::string &code) {
    std::string name = code;
    name.insert(name.size() - 3, "-");
    for (const char *kind : {".IDX-", ".CMD-"}) {
        const std::string bare = std::string(kind).substr(1, 3) + "-";
        // The kind must sit directly before the dash and have a name in front of it; the length
        // test pins it to the end, so the same letters elsewhere in a code stay as they are.
        if (const auto at = name.rfind(bare);
            at != std::string::npos && at > 0 && at + bare.size() + 3 == name.size())
            name.replace(at, bare.size(), kind);
    }
    return name;
}

// Unlike feed_path, months count from one and nothing is padded: 5 January 2024 ends in /2024/1/5.
std::string candle_service_path(const std::string &code, Day day, const std::string &side) {
    const std::chrono::year_month_day date(day);
    return "/v1/candles/minute/" + service_instrument(code) + "/" + side + "/" +
           std::to_string(static_cast<int>(date.year())) + "/" +
           std::to_string(static_cast<unsigned>(date.month())) + "/" +
           std::to_string(static_cast<unsigned>(date.day()));
}

std::string service_path(FeedService service, const std::string &code, Day day,
                         const std::string &side) {
    return service == FeedService::Candles ? candle_service_path(code, day, side)
                                           : feed_path(code, day, side);
}

// Turns records into first prices plus differences. A reader gets a price back by adding up the
// differences so far, times `multiplier`, to the base price. Records at seconds 0, 60 and 180 give
// a shift of 60000 and times 0, 1, 2. With no records the lists are empty, the base prices are
// zero and the timestamp is the start of the day.
std::vector<std::byte> candle_service_body(const std::vector<std::byte> &records, Day day,
                                           const std::string &code) {
    constexpr std::size_t record_size = 24;
    const double scale = price_scale(code);
    const std::size_t count = records.size() / record_size;
    // Minute steps when every record is a whole number of minutes after its predecessor.
    std::int64_t shift = 60'000;
    for (std::size_t i = 0; i < count; ++i) {
        // One record off a whole minute switches the entire answer to steps of a second, as
        // dividing by 60000 would cut its time short: seconds 0 and 61 give times 0 and 61.
        if (read_u32(records, i * record_size) % 60 != 0)
            shift = 1'000;
    }
    nlohmann::json times = nlohmann::json::array();
    std::array<nlohmann::json, 4> deltas;
    nlohmann::json volumes = nlohmann::json::array();
    for (auto &array : deltas)
        array = nlohmann::json::array();
    // Feed records hold open, close, low, high; the answer lists open, high, low, close.
    constexpr std::array<std::size_t, 4> price_at = {4, 16, 12, 8};
    std::array<std::int64_t, 4> previous{};
    std::int64_t previous_second = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = i * record_size;
        const std::int64_t second = read_u32(records, at);
        // Starting from the first record itself makes its differences zero; its real values travel
        // in the timestamp and the base prices.
        if (i == 0) {
            previous_second = second;
            for (std::size_t k = 0; k < 4; ++k)
                previous[k] = read_u32(records, at + price_at[k]);
        }
        times.push_back((second - previous_second) * 1000 / shift);
        previous_second = second;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::int64_t price = read_u32(records, at + price_at[k]);
            // Signed 64-bit values are needed here: a fall from 108765 to 108760 must come out as
            // -5, not wrap around.
            deltas[k].push_back(price - previous[k]);
            previous[k] = price;
        }
        volumes.push_back(
            static_cast<double>(std::bit_cast<float>(read_u32(records, at + record_size - 4))));
    }
    std::array<double, 4> base{};
    std::int64_t first_second = 0;
    if (count > 0) {
        first_second = read_u32(records, 0);
        for (std::size_t k = 0; k < 4; ++k)
            base[k] = read_u32(records, price_at[k]) / scale;
    }
    const nlohmann::json answer = {
        {"timestamp", (day_start_seconds(day) + first_second) * 1000},
        {"shift", shift},
        {"multiplier", 1.0 / scale},
        {"open", base[0]},
        {"high", base[1]},
        {"low", base[2]},
        {"close", base[3]},
        {"times", times},
        {"opens", deltas[0]},
        {"highs", deltas[1]},
        {"lows", deltas[2]},
        {"closes", deltas[3]},
        {"volumes", volumes},
    };
    const std::string text = answer.dump();
    const auto *bytes = reinterpret_cast<const std::byte *>(text.data());
    return std::vector<std::byte>(bytes, bytes + text.size());
}

// Port 0 lets the system pick one. If the port cannot be had, the process prints the reason and
// aborts, so no test runs against some other server.
FeedFake::FeedFake(int port) {
    m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(m_listen_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(m_listen_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listen_fd, 64) != 0) {
        std::perror("feed fake: cannot listen");
        std::abort();
    }
    // Reads the address back because only the bound socket knows the port when 0 was asked for.
    socklen_t length = sizeof address;
    ::getsockname(m_listen_fd, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, since the thread uses the listening socket at once.
    m_acceptor = std::thread([this] { accept_loop(); });
}

// The acceptor is joined first, so no connection can be added after the list is taken. The list is
// swapped out under the lock but joined without it: a serve thread may still need m_lock to finish
// its request.
FeedFake::~FeedFake() {
    m_stopping = true;
    m_acceptor.join();
    ::close(m_listen_fd);
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_lock);
        connections.swap(m_connections);
    }
    for (std::thread &connection : connections)
        connection.join();
}

std::string FeedFake::origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::string FeedFake::root(FeedService service) const {
    return service == FeedService::Candles ? origin() + "/v1" : origin();
}

// Stores the same candles for both services, so a test sees one set of prices either way. The day
// file is compressed in the form set at this moment; a later set_form does not change it.
void FeedFake::set_day_records(const std::string &code, Day day, const std::string &side,
                               const std::vector<std::byte> &records) {
    std::lock_guard lock(m_lock);
    m_bodies[feed_path(code, day, side)] = lzma_alone_compress(records, m_form).value();
    m_bodies[candle_service_path(code, day, side)] = candle_service_body(records, day, code);
}

// Replaces replies still queued for the path. Each is used once, in order, and then the path gets
// its ordinary body again.
void FeedFake::script(const std::string &path, std::vector<FeedReply> replies) {
    std::lock_guard lock(m_lock);
    m_scripts[path] = std::move(replies);
}

void FeedFake::set_body(const std::string &path, std::vector<std::byte> body) {
    std::lock_guard lock(m_lock);
    m_bodies[path] = std::move(body);
}

// Has no effect on a path with a stored body, because generated_body looks there first.
void FeedFake::set_missing(const std::string &path) {
    std::lock_guard lock(m_lock);
    m_missing.insert(path);
}

// Covers both sides and both services for that day, where set_missing covers a single path.
void FeedFake::set_missing_day(const std::string &code, Day day) {
    std::lock_guard lock(m_lock);
    m_missing_days.emplace(code, day);
}

void FeedFake::set_reply_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(m_lock);
    m_reply_delay = delay;
}

void FeedFake::set_all_missing() {
    std::lock_guard lock(m_lock);
    m_all_missing = true;
}

// Bodies made earlier hold flat prices, so they are dropped and made again on the next request.
void FeedFake::set_walking_prices() {
    std::lock_guard lock(m_lock);
    m_walking = true;
    m_generated.clear();
}

// Generated day files are cached already compressed, so a new form needs an empty cache; bodies
// stored by tests are left alone.
void FeedFake::set_form(LzmaSizeForm form) {
    std::lock_guard lock(m_lock);
    m_form = form;
    m_generated.clear();
}

std::vector<FeedRequest> FeedFake::requests() const {
    std::lock_guard lock(m_lock);
    return m_requests;
}

void FeedFake::clear_requests() {
    std::lock_guard lock(m_lock);
    m_requests.clear();
}

// Waits at most 20 ms at a time, so that m_stopping is noticed even when nobody connects. Threads
// of finished connections stay in m_connections until the destructor joins them.
void FeedFake::accept_loop() {
    while (!m_stopping) {
        pollfd waiting{m_listen_fd, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0)
            continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd =
            ::accept4(m_listen_fd, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int client_port = ntohs(peer.sin_port);
        std::lock_guard lock(m_lock);
        m_connections.emplace_back([this, fd, client_port] { serve(fd, client_port); });
    }
}

// Looks in order at stored bodies, then the reasons for a 404, then the cache, and only then
// generates. A stored body is therefore served even when everything is set missing or its path
// does not parse. `status` is always set, and m_lock is held throughout, so two connections never
// generate the same body twice.
std::vector<std::byte> FeedFake::generated_body(const std::string &path, int &status) {
    std::lock_guard lock(m_lock);
    status = 200;
    if (auto body = m_bodies.find(path); body != m_bodies.end())
        return body->second;
    auto parsed = parse_feed_path(path);
    if (!parsed || m_all_missing || m_missing.contains(path) ||
        m_missing_days.contains({parsed->code, parsed->day}) ||
        !is_supported_instrument(parsed->code) ||
        (parsed->side != "BID" && parsed->side != "ASK") ||
        is_closed_saturday(parsed->code, parsed->day)) {
        status = 404;
        return {};
    }
    auto cached = m_generated.find(path);
    if (cached == m_generated.end()) {
        std::vector<std::byte> records;
        if (m_walking) {
            const auto day_number = static_cast<unsigned>(parsed->day.time_since_epoch().count());
            // The seed depends only on day and side, so a series is the same whatever the order of
            // requests and for both services. Doubling the day leaves room for the side: day 19000
            // uses 38000 for BID and 38001 for ASK.
            std::mt19937 random(day_number * 2 + (parsed->side == "ASK" ? 1 : 0));
            std::uint32_t points = parsed->side == "ASK" ? 108'002 : 108'000;
            records = walk_day_records(random, points);
        } else {
            records = flat_day_records(parsed->code, parsed->day, parsed->side);
        }
        auto body = parsed->service == FeedService::Candles
                        ? candle_service_body(records, parsed->day, parsed->code)
                        : lzma_alone_compress(records, m_form).value_or(std::vector<std::byte>{});
        cached = m_generated.emplace(path, std::move(body)).first;
    }
    return cached->second;
}

// Handles requests one after another on the same connection until the client closes, a fault ends
// it or the fake stops. `pending` keeps bytes beyond the current head, so requests sent together
// are answered in turn. Only heads are read: bytes after the blank line count as the next request.
void FeedFake::serve(int fd, int client_port) {
    std::string pending;
    char buffer[4096];
    while (!m_stopping) {
        const std::size_t end = pending.find("\r\n\r\n");
        if (end == std::string::npos) {
            // Checked only while the blank line is still awaited, so a client that never finishes
            // its head cannot make the buffer grow without end.
            if (pending.size() > max_request_bytes)
                break;
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        const std::string head = pending.substr(0, end);
        pending.erase(0, end + 4);
        FeedRequest request;
        request.client_port = client_port;
        std::size_t line_end = head.find("\r\n");
        const std::string request_line = head.substr(0, line_end);
        const std::size_t first_space = request_line.find(' ');
        const std::size_t second_space = request_line.find(' ', first_space + 1);
        request.path = request_line.substr(first_space + 1, second_space - first_space - 1);
        // `line_end` is the break before the next header, and npos after the last one, because the
        // closing blank line was cut off with the head.
        while (line_end != std::string::npos) {
            const std::size_t next = head.find("\r\n", line_end + 2);
            std::string line = head.substr(
                line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
            // Moved on before the colon test, so that skipping a line without a colon still
            // advances the loop.
            line_end = next;
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string name = line.substr(0, colon);
            for (char &c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            if (name == "user-agent")
                request.user_agent = value;
            request.header_names.push_back(name);
        }
        FeedReply reply;
        {
            // The request is logged and its reply taken in one step, before any delay, so a test
            // can see a held request in the log and two connections cannot take the same scripted
            // reply.
            std::lock_guard lock(m_lock);
            m_requests.push_back(request);
            auto script = m_scripts.find(request.path);
            if (script != m_scripts.end() && !script->second.empty()) {
                reply = script->second.front();
                script->second.erase(script->second.begin());
            } else {
                reply.delay = m_reply_delay;
            }
        }
        // Sleeps in 10 ms steps to notice a stop, which rounds the delay up: 25 ms takes three
        // steps, 30 ms.
        for (auto waited = 0ms; waited < reply.delay && !m_stopping; waited += 10ms) {
            std::this_thread::sleep_for(10ms);
        }
        if (reply.drop || m_stopping)
            break;
        if (reply.oversized_bytes > 0) {
            send_oversized(fd, reply);
            break;
        }
        // A copy, because generated_body may turn 200 into 404 for a day it does not have.
        int status = reply.status;
        std::vector<std::byte> body;
        if (status == 200)
            body = generated_body(request.path, status);
        // The length is that of the whole body even when only half will be sent; that mismatch is
        // how the client can tell the answer was cut short.
        std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) +
                               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        if (reply.retry_after)
            response += "Retry-After: " + *reply.retry_after + "\r\n";
        response += request.path.starts_with("/v1/")
                        ? "Content-Type: application/json\r\n\r\n"
                        : "Content-Type: application/octet-stream\r\n\r\n";
        const std::size_t body_bytes = reply.short_body ? body.size() / 2 : body.size();
        response.append(reinterpret_cast<const char *>(body.data()), body_bytes);
        if (!send_all(fd, response.data(), response.size()) || reply.short_body)
            break;
    }
    ::close(fd);
}

// Ends early when the client hangs up, which is how a client that enforces a size limit would
// behave. The caller closes the connection afterwards in either case.
void FeedFake::send_oversized(int fd, const FeedReply &reply) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    head += reply.announce_length
                ? "Content-Length: " + std::to_string(reply.oversized_bytes) + "\r\n\r\n"
                : std::string("Connection: close\r\n\r\n");
    if (!send_all(fd, head.data(), head.size()))
        return;
    // One block of 1 MiB is sent again and again, so a huge answer needs little memory: 2.5 MiB
    // goes out as two full blocks and a half.
    const std::string filler(std::size_t{1} << 20, 'x');
    for (std::size_t left = reply.oversized_bytes; left > 0 && !m_stopping;) {
        const std::size_t piece = std::min(left, filler.size());
        if (!send_all(fd, filler.data(), piece))
            return;
        // Counted block by block, after each is handed over in full, so the total tells how far an
        // answer got before the client stopped it.
        m_oversized_sent += piece;
        left -= piece;
    }
}

} // namespace quillmark::fakes
