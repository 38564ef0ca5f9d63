// Fetching one feed day file: the request, bounded retries with back-off, waits a cancel cuts
// short.
#include "market_data/feed_fetch.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>

#include "market_data/candle_service.hpp"

namespace quillmark {
namespace {

using std::chrono::milliseconds;

// The lower bound applies only to waits after an HTTP status, where a Retry-After of 0 would
// otherwise cause an immediate repeat. The upper bound also caps the computed back-off.
constexpr milliseconds shortest_wait{1'000};
constexpr milliseconds longest_wait{60'000};
// The longest single sleep, and so roughly how long a cancel can go unnoticed during a wait.
constexpr milliseconds wait_slice{100};

// Gives nullptr for a status outside the table, so callers must check before building a string
// from it. The pointers are to string literals and stay valid.
const char *reason_phrase(long status) {
    switch (status) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 300:
        return "Multiple Choices";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 407:
        return "Proxy Authentication Required";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 417:
        return "Expectation Failed";
    case 418:
        return "I'm a teapot";
    case 421:
        return "Misdirected Request";
    case 422:
        return "Unprocessable Entity";
    case 423:
        return "Locked";
    case 424:
        return "Failed Dependency";
    case 426:
        return "Upgrade Required";
    case 428:
        return "Precondition Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 451:
        return "Unavailable For Legal Reasons";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    case 506:
        return "Variant Also Negotiates";
    case 507:
        return "Insufficient Storage";
    case 508:
        return "Loop Detected";
    case 510:
        return "Not Extended";
    case 511:
        return "Network Authentication Required";
    default:
        return nullptr;
    }
}

// Reports a coming retry through the progress sink. The text goes into a copy of the run's
// counters, so the "retrying" stage does not stick to later notices built from them.
void send_retry_notice(const FetchContext &context, int next_attempt, milliseconds delay) {
    if (!context.progress)
        return;
    DownloadProgress notice = *context.counters;
    notice.stage = "retrying";
    // Rounds up to whole seconds, so a wait is not announced as shorter than it is: 1500 ms gives
    // 2499 / 1000 = 2.
    const auto seconds = (delay.count() + 999) / 1000;
    char text[128];
    // The side is a string_view without a promised terminator, hence the explicit length. The two
    // hex escapes are a UTF-8 middle dot; the space after them matters, because a hex escape would
    // swallow the "a" of "attempt" as another digit.
    std::snprintf(text, sizeof text, "%s %.*s \xC2\xB7 attempt %d/%d in %llds",
                  format_day(context.day).c_str(), static_cast<int>(context.side.size()),
                  context.side.data(), next_attempt, fetch_attempts,
                  static_cast<long long>(seconds));
    // In this stage current_date holds a whole phrase, not a bare date, so a reader must look at
    // the stage before parsing it.
    notice.current_date = text;
    context.progress(notice);
}

} // namespace

Json progress_to_json(const DownloadProgress &p) {
    Json out = Json::object();
    out["stage"] = p.stage;
    out["completedDays"] = p.completed_days;
    out["totalDays"] = p.total_days;
    out["candles"] = p.candles;
    out["downloadedBytes"] = p.downloaded_bytes;
    out["currentDate"] = p.current_date;
    out["symbol"] = p.symbol;
    out["priceType"] = p.price_type;
    // Without a profile the key is still present, holding null.
    out["profileId"] = p.profile_id ? Json(*p.profile_id) : Json(nullptr);
    return out;
}

// Builds the client on first use and shares it afterwards. The lock is held while building, so two
// simultaneous callers cannot each create one. A failed build stores nothing, so the next call
// tries again.
std::expected<std::shared_ptr<HttpClient>, Error> download_client(MarketState &market) {
    std::lock_guard guard(market.client_lock);
    if (market.client)
        return market.client;
    auto built = HttpClient::create(
        {std::string(download_user_agent), milliseconds(35'000), max_candle_answer_bytes});
    if (!built)
        return std::unexpected(built.error());
    market.client = std::move(*built);
    return market.client;
}

std::string dukascopy_day_url(std::string_view origin, std::string_view code, Day day,
                              std::string_view side) {
    const std::chrono::year_month_day date(day);
    char path[160];
    // Months count from zero in this path while days count from one: BID for EURUSD on 2024-01-15
    // gives /datafeed/EURUSD/2024/00/15/BID_candles_min_1.bi5.
    std::snprintf(path, sizeof path, "/datafeed/%.*s/%04d/%02u/%02u/%.*s_candles_min_1.bi5",
                  static_cast<int>(code.size()), code.data(), static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()) - 1, static_cast<unsigned>(date.day()),
                  static_cast<int>(side.size()), side.data());
    return std::string(origin) + path;
}

std::string feed_day_url(const FeedSource &feed, std::string_view code, Day day,
                         std::string_view side, Day today) {
    switch (feed.service) {
    case FeedService::Candles:
        // Today and later days use the current-data address, earlier days the per-day one. The
        // caller passes today in, so the choice depends on the arguments alone.
        return day >= today ? candle_service_current_url(feed.root, code, day, side)
                            : candle_service_day_url(feed.root, code, day, side);
    case FeedService::DayFiles:
        break;
    }
    return dukascopy_day_url(feed.root, code, day, side);
}

// Doubles from 2 s: attempts 1 to 5 wait 2, 4, 8, 16 and 32 s, and from attempt 6 the 64 s result
// is cut to 60 s. Capping the exponent keeps the shift small for large attempts; attempt must be
// at least 1, as a negative shift is undefined.
milliseconds retry_backoff(int attempt) {
    const int exponent = std::min(attempt - 1, 5);
    return std::min(milliseconds(2'000LL << exponent), longest_wait);
}

// Reads only the seconds form of Retry-After. The HTTP date form, like other unreadable text,
// gives nullopt, and the fetch loop then falls back to its own back-off.
std::optional<milliseconds> parse_retry_after(std::string_view value) {
    for (char c : value) {
        // Plain char may be signed, so bytes from 0x80 up could compare as negative without this
        // cast.
        const auto byte = static_cast<unsigned char>(c);
        if (!(byte == '\t' || (byte >= 0x20 && byte < 0x7f)))
            return std::nullopt;
    }
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    // One plus sign is accepted: "+5" is 5, "++5" fails in the digit loop, and a lone "+" is
    // caught by the empty check that follows.
    if (value.starts_with('+'))
        value.remove_prefix(1);
    if (value.empty())
        return std::nullopt;
    std::uint64_t seconds = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently to a small,
        // plausible wait.
        if (seconds > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        seconds = seconds * 10 + digit;
    }
    constexpr auto max_ms =
        static_cast<std::uint64_t>(std::numeric_limits<milliseconds::rep>::max());
    // Capping the seconds before multiplying by 1000 keeps the product within the signed
    // millisecond type, so a huge value becomes a very long wait instead of a negative one.
    return milliseconds(static_cast<milliseconds::rep>(std::min(seconds, max_ms / 1000) * 1000));
}

std::string status_with_reason(long status) {
    const char *reason = reason_phrase(status);
    return std::to_string(status) + " " + (reason ? reason : "<unknown status code>");
}

// Sleeps in slices and asks for a cancel before each: 250 ms becomes 100, 100 and 50. There is no
// check after the last slice, nor when total is zero or less, so callers that must notice a cancel
// then have to check again themselves.
std::expected<void, WaitCancelled> cancellable_wait(milliseconds total, const Sleeper &sleep,
                                                    const CancelCheck &cancelled) {
    while (total > milliseconds::zero()) {
        if (cancelled())
            return std::unexpected(WaitCancelled{});
        const milliseconds slice = std::min(total, wait_slice);
        sleep(slice);
        total -= slice;
    }
    return {};
}

// Each attempt ends in a final answer or sets a delay and falls through to the shared notice and
// wait at the bottom. Missing responses, unreadable successful bodies, 429 and 5xx are retried;
// the rest is answered at once.
FetchOutcome fetch_dukascopy_with_retry(const FetchContext &context) {
    const auto returned = [](long status, int attempt) {
        return FetchFailed{ErrorCode::Unreachable, "Dukascopy returned HTTP " +
                                                       status_with_reason(status) + " after " +
                                                       std::to_string(attempt) + " attempts."};
    };
    for (int attempt = 1; attempt <= fetch_attempts; ++attempt) {
        if (context.cancelled())
            return FetchCancelled{};
        // The cancel check goes into the client too, so a request under way can be abandoned,
        // which counts as a cancel and not as a failure.
        HttpOutcome outcome = context.client.get(context.url, context.cancelled);
        milliseconds delay{};
        if (std::holds_alternative<HttpAbandoned>(outcome))
            return FetchCancelled{};
        // The same answer would come again: no retry.
        if (auto *large = std::get_if<HttpBodyTooLarge>(&outcome)) {
            return FetchFailed{ErrorCode::Damaged,
                               "Dukascopy's answer for " + format_day(context.day) + " " +
                                   std::string(context.side) + " is larger than " +
                                   std::to_string(large->limit / (1024 * 1024)) +
                                   " MB; the download was stopped."};
        }
        if (auto *failed = std::get_if<HttpNoResponse>(&outcome)) {
            if (attempt == fetch_attempts) {
                return FetchFailed{ErrorCode::Unreachable, "Dukascopy connection failed after " +
                                                               std::to_string(fetch_attempts) +
                                                               " attempts: " + failed->error};
            }
            delay = retry_backoff(attempt);
        } else if (auto *unread = std::get_if<HttpBodyFailed>(&outcome)) {
            // An error status whose body was lost is rewritten as a plain response, so the status
            // rules below decide: 404 still means no data, 503 is still retried, though without a
            // Retry-After hint. The assignment destroys what unread points to, so it must not be
            // used afterwards.
            if (unread->status < 200 || unread->status > 299) {
                // The status arrived but its body did not; judge the status as it stands.
                outcome = HttpResponse{unread->status, std::nullopt, {}};
            } else if (attempt == fetch_attempts) {
                return FetchFailed{ErrorCode::Unreachable, "Could not read Dukascopy data after " +
                                                               std::to_string(fetch_attempts) +
                                                               " attempts: " + unread->error};
            } else {
                delay = retry_backoff(attempt);
            }
        }
        // A separate if rather than another else branch, because outcome may just have been
        // replaced by a response above.
        if (auto *response = std::get_if<HttpResponse>(&outcome)) {
            const long status = response->status;
            // A missing file is an answer, not an error. The engine leaves such a day out of the
            // coverage it records, so a later run asks for it again.
            if (status == 404)
                return FetchNoData{};
            if (status >= 200 && status <= 299)
                return std::move(response->body);
            // Other statuses, such as 403 or a redirect that reaches this point, end the fetch
            // with the real attempt count, not the maximum.
            if (status != 429 && (status < 500 || status > 599))
                return returned(status, attempt);
            if (attempt == fetch_attempts)
                return returned(status, fetch_attempts);
            std::optional<milliseconds> hinted;
            if (response->retry_after)
                hinted = parse_retry_after(*response->retry_after);
            // The server's hint wins over the back-off but is held to 1 to 60 s: a hint of 0 waits
            // 1 s, 300 waits 60 s, and no hint on attempt 3 waits 8 s.
            delay =
                std::clamp(hinted.value_or(retry_backoff(attempt)), shortest_wait, longest_wait);
        }
        // Reached only with attempts left, since each retryable case returns on the last one; the
        // announced number therefore never exceeds fetch_attempts.
        send_retry_notice(context, attempt + 1, delay);
        if (!cancellable_wait(delay, context.sleep, context.cancelled))
            return FetchCancelled{};
    }
    return FetchCancelled{}; // not reached: the last attempt always answers above
}

} // namespace quillmark
