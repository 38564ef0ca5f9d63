// The account service's requests over libcurl's easy interface, one handle a request.
#include "desktop_auth/account_http.hpp"

#include <cctype>
#include <memory>
#include <string_view>

#include <curl/curl.h>

namespace quillmark {
namespace {

// Sends one HTTP request and gives back the reply, a no-reply with its reason, or an error when
// libcurl cannot be set up. The sender builds the header list, sets the options and blocks in the
// transfer, while libcurl calls back to collect the body, pick out one header and poll the stop
// token. The callbacks reach the sender's local record and the request's token through raw
// pointers, so both must stay alive until the transfer returns. An HTTP error status still counts
// as a reply, since no option makes libcurl fail on it.
struct EasyRelease {
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListRelease {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

constexpr std::size_t max_reply_bytes = 8 * 1024 * 1024;

bool curl_ready() {
    // The static makes simultaneous first requests share one set-up, and its result sticks: after
    // a failure, later requests are refused as well.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

struct Received {
    AccountHttpReply reply;
    bool too_large = false;
};

std::size_t on_body(char *data, std::size_t size, std::size_t count, void *user) {
    auto *received = static_cast<Received *>(user);
    const std::size_t bytes = size * count;
    // Checked before appending, so a body of exactly 8 MiB is accepted and one more byte ends the
    // transfer.
    if (received->reply.body.size() + bytes > max_reply_bytes) {
        received->too_large = true;
        return 0; // stops the transfer
    }
    received->reply.body.append(data, bytes);
    return bytes;
}

// The end is trimmed more widely than the front because libcurl passes header lines with their
// line ending: " 120\r\n" becomes "120".
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Only the line is lowered for the comparison, so `lower_name` must already be in lower case.
bool starts_with_name(std::string_view line, std::string_view lower_name) {
    if (line.size() < lower_name.size())
        return false;
    for (std::size_t i = 0; i < lower_name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != lower_name[i])
            return false;
    }
    return true;
}

std::size_t on_header(char *data, std::size_t size, std::size_t count, void *user) {
    auto *received = static_cast<Received *>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/"))
        received->reply.retry_after.reset(); // a new reply (after a 100 Continue) starts afresh
    constexpr std::string_view name = "retry-after:";
    if (starts_with_name(line, name))
        received->reply.retry_after = std::string(trimmed(line.substr(name.size())));
    // libcurl takes any other count as a failure and aborts the transfer, so lines of no interest
    // are reported as handled too.
    return size * count;
}

// Ends the transfer once the request's stop is requested (libcurl asks about once a second and on
// every piece of data; a held reply is noticed within that second).
int on_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero result makes libcurl abort, and the sender then reports it as a no-reply.
    return static_cast<const std::stop_token *>(user)->stop_requested() ? 1 : 0;
}

} // namespace

std::expected<AccountHttpOutcome, Error> send_account_http(const AccountHttpRequest &request) {
    if (!curl_ready())
        return reject(ErrorCode::Failed, "libcurl could not be initialised");
    std::unique_ptr<CURL, EasyRelease> easy(curl_easy_init());
    if (!easy)
        return reject(ErrorCode::Failed, "libcurl could not create a request handle");
    CURL *handle = easy.get();
    std::unique_ptr<curl_slist, HeaderListRelease> headers;
    auto add_header = [&headers](const std::string &line) {
        curl_slist *grown = curl_slist_append(headers.get(), line.c_str());
        // The append returns the head of the grown list, or null with the old list intact.
        // Ownership is released before the reset because the head is usually the same pointer, and
        // resetting directly would free the list just grown.
        if (grown) {
            (void)headers.release();
            headers.reset(grown);
        }
        return grown != nullptr;
    };
    for (const auto &[name, value] : request.headers) {
        if (!add_header(name + ": " + value))
            return reject(ErrorCode::Failed, "libcurl could not add a request header");
    }
    if (request.json_body && !add_header("Content-Type: application/json"))
        return reject(ErrorCode::Failed, "libcurl could not add a request header");
    // libcurl would otherwise announce "Expect: 100-continue" for larger bodies.
    if (!add_header("Expect:"))
        return reject(ErrorCode::Failed, "libcurl could not add a request header");

    Received received;
    char error[CURL_ERROR_SIZE] = {};
    // Remembers a failure of any option, so a single test before the transfer covers them all.
    bool ok = true;
    auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()));
    set(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error));
    set(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()));
    set(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body));
    set(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received));
    set(curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header));
    set(curl_easy_setopt(handle, CURLOPT_HEADERDATA, &received));
    set(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(request.whole_limit.count())));
    // libcurl leaves the progress callback off by default; it is switched on only for a token that
    // can still be stopped.
    if (request.stop.stop_possible()) {
        set(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L));
        set(curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress));
        set(curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &request.stop));
    }
    // Without a value, libcurl's own connect limit applies, still within the limit on the whole
    // transfer.
    if (request.connect_limit) {
        set(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                             static_cast<long>(request.connect_limit->count())));
    }
    // The explicit size keeps libcurl from measuring the body as a C string, which a view need not
    // end like. An empty body passes "" because a null pointer would make libcurl ask a read
    // callback for the data. GET is the default and needs no option.
    if (request.method == "POST") {
        // libcurl reads the body where the request holds it (alive until this call returns): an
        // AI request with its screenshots is tens of megabytes, not worth two more copies.
        const std::string_view body = request.json_body ? *request.json_body : std::string_view();
        set(curl_easy_setopt(handle, CURLOPT_POST, 1L));
        set(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size())));
        set(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data()));
    } else if (request.method != "GET") {
        set(curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
    }
    if (!ok)
        return reject(ErrorCode::Failed, "libcurl refused the request settings");

    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
        // Tested first, because libcurl reports a body callback that stopped the transfer only as
        // a general write error.
        if (received.too_large)
            return AccountHttpNoReply{"the reply is larger than the account service may send",
                                      true};
        // The buffer starts zeroed, so an empty one means libcurl left no detail and the general
        // text for the code is used.
        return AccountHttpNoReply{*error ? std::string(error) : curl_easy_strerror(result)};
    }
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &received.reply.status);
    // The reply is a member of a local, which a plain return would copy, body included.
    return std::move(received.reply);
}

} // namespace quillmark
